#version 440
// The broadcast N-body loop of computeNBodyBroadcast.glsl reading the storage buffer only, no
// shared memory: every thread reads the same word at each load.

// The data buffer, S and L and LOAD_LOOP come from the host.

layout(local_size_x = LOCAL_SIZE) in;

void main() {
    LOAD_LOOP(data, 0u, NBODY_STEP * gl_NumWorkGroups.y);
}
