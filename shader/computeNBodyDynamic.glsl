#version 440
// N-body style accumulation from shared memory with the generalized access
// shared[baseIndex + s * threadIdx]: thread t starts at BASE_INDEX + STRIDE * t and moves on by
// 32 words per load, which keeps its bank, so every load has the conflict degree of the pattern
// that the picture shows.

#ifdef SHADER_CLOCK
// The cycle-counting variant: lane 0 of work group 0 reads the shader clock around the load loop
// and writes the cycles (low and high word) and the number of loads it timed.
#extension GL_ARB_shader_clock : require
layout(std430, binding = 2) buffer Cycles {
    uint cycles[3];
};
#endif

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

#ifdef RECORD_ADDRESSES
// The recording variant: lanes 0..31 of work group 0 write the word index of their first load(s)
// to recorded[2 * lane] and recorded[2 * lane + 1]; the host checks them against its model.
layout(std430, binding = 1) buffer Recorded {
    uint recorded[];
};
#define RECORD(load, index, first) if ((first) && gl_WorkGroupID.x == 0u && gl_LocalInvocationID.x < 32u) { recorded[2u * gl_LocalInvocationID.x + (load)] = (index); }
#else
#define RECORD(load, index, first)
#endif

shared float values[SHARED_MEM_SIZE];

const uint S = uint(SHARED_MEM_SIZE);
const uint L = uint(LOCAL_SIZE);
// Loads per thread: ITERATIONS times 16.
const uint ITERATIONS = 256u;

void main() {
    const uint t = gl_LocalInvocationID.x;
    for (uint i = t; i < S; i += L) {
        values[i] = data[i];
    }
    barrier();

    const float body = data[gl_GlobalInvocationID.x % S];
    // 32 at run time (the dispatch is n x 1 x 1): the compiler cannot see that two loads hit
    // one address, even when the array is so small that they do, and so cannot merge them.
    const uint step = 32u * gl_NumWorkGroups.y;
    // Unsigned arithmetic wraps, so the index stays defined for any base and stride; reduced
    // modulo a multiple of 16 it keeps its low four bits, the bank.
    uint p = uint(BASE_INDEX) + uint(STRIDE) * t;
    float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
#ifdef SHADER_CLOCK
    const uvec2 clockStart = clock2x32ARB();
#endif
    for (uint k = 0u; k < ITERATIONS; ++k) {
        for (uint j = 0u; j < 4u; ++j) {
            RECORD(0u, p % S, k == 0u && j == 0u);
            acc0 += values[p % S] * body;
            p += step;
            acc1 += values[p % S] * body;
            p += step;
            acc2 += values[p % S] * body;
            p += step;
            acc3 += values[p % S] * body;
            p += step;
        }
    }
#ifdef SHADER_CLOCK
    const uvec2 clockEnd = clock2x32ARB();
    if (gl_WorkGroupID.x == 0u && gl_LocalInvocationID.x == 0u) {
        cycles[0] = clockEnd.x - clockStart.x;
        cycles[1] = clockEnd.y - clockStart.y - (clockEnd.x < clockStart.x ? 1u : 0u);
        cycles[2] = ITERATIONS * 16u;
    }
#endif
    // Every input is non-negative, so this never writes; the compiler cannot know that.
    if (acc0 + acc1 + acc2 + acc3 < 0.0) {
        data[gl_GlobalInvocationID.x % S] = acc0;
    }
}
