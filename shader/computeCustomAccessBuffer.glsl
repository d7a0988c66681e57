#version 440
// The loop of computeCustomAccess.glsl reading the storage buffer only, no shared memory: the
// same words, customIndex(t) % SHARED_MEM_SIZE in every load, for comparison with the
// shared-memory kernel.

// customIndex, the data buffer, S and L and LOAD_LOOP come from the host.

layout(local_size_x = LOCAL_SIZE) in;

void main() {
    LOAD_LOOP(data, customIndex(gl_LocalInvocationID.x), gl_NumWorkGroups.y - 1u);
}
