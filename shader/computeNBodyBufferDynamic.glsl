#version 440
// The generalized N-body loop of computeNBodyDynamic.glsl reading the storage buffer only, no
// shared memory: the same addresses, BASE_INDEX + STRIDE * t moving on by 32 words per load,
// for comparison with the shared-memory kernels. The addresses stay below the shared-memory
// size, which never exceeds the buffer's 4096 floats.

// The data buffer, S and L and LOAD_LOOP come from the host.

layout(local_size_x = LOCAL_SIZE) in;

void main() {
    LOAD_LOOP(data, uint(BASE_INDEX) + uint(STRIDE) * gl_LocalInvocationID.x,
              NBODY_STEP * gl_NumWorkGroups.y);
}
