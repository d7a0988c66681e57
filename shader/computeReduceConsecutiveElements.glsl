#version 440
// Reduction (maximum) of the shared array in which thread t combines the two consecutive
// elements 2i and 2i + 1 into element i: threads t and t + 16 (t + 8 with 16 banks) meet on one
// bank, a two-way bank conflict on every load. The twin of computeReduceLinearAddressing.glsl.

// RECORD comes from the host: in the variant built for it it records the words a load reads;
// otherwise it is empty.

layout(local_size_x = LOCAL_SIZE) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

shared float values[SHARED_MEM_SIZE];

const uint S = uint(SHARED_MEM_SIZE);
const uint L = uint(LOCAL_SIZE);
const uint PAIRS = 8u;
const uint CHUNK = PAIRS * L;
const uint REPEATS = max(1u, (256u * L) / S);

void main() {
    const uint t = gl_LocalInvocationID.x;
    // 1 at run time (the dispatch is n x 1 x 1). Adding it instead of a literal 1 keeps the
    // compiler from fusing the two neighbouring loads into one wide load, which would hide the
    // conflict on some GPUs.
    const uint one = gl_NumWorkGroups.y;
    for (uint i = t; i < S; i += L) {
        values[i] = data[i];
    }
    barrier();

    float kept = 0.0;
    for (uint r = 0u; r < REPEATS; ++r) {
        for (uint n = S; n > 1u; n -= n / 2u) {
            const uint m = n - n / 2u;
            for (uint base = 0u; base < m; base += CHUNK) {
                float result[PAIRS];
                for (uint j = 0u; j < PAIRS; ++j) {
                    const uint i = base + j * L + t;
                    if (i < m) {
                        result[j] = values[2u * i];
                        RECORD(2u * i, r == 0u);
                        if (2u * i + one < n) {
                            result[j] = max(result[j], values[2u * i + one]);
                            RECORD(2u * i + one, r == 0u);
                        }
                    }
                }
                // Writes of a chunk go below its first read, 2 * base, and later chunks read
                // above the end of its writes.
                barrier();
                for (uint j = 0u; j < PAIRS; ++j) {
                    const uint i = base + j * L + t;
                    if (i < m) {
                        values[i] = result[j];
                    }
                }
                barrier();
            }
        }
        kept += values[0];
    }
    if (kept < 0.0) {
        data[gl_GlobalInvocationID.x % S] = kept;
    }
}
