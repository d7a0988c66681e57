#version 440
// Reduction (maximum) of the shared array in which thread t combines the two consecutive
// elements 2i and 2i + 1 into element i: threads t and t + 16 (t + 8 with 16 banks) meet on one
// bank, a two-way bank conflict on every load. The twin of computeReduceLinearAddressing.glsl.

// The data buffer, S and L, FILL_SHARED, LOAD_WHEN and STORE come from the host; every shared
// read goes through LOAD_WHEN, which records it in the host's recording variant (the first
// reduction only: the others read the same words).

layout(local_size_x = LOCAL_SIZE) in;

shared float values[SHARED_MEM_SIZE];

const uint PAIRS = REDUCTION_PAIRS;
const uint CHUNK = PAIRS * L;
const uint REPEATS = max(1u, (256u * L) / S);

void main() {
    const uint t = gl_LocalInvocationID.x;
    // 1 at run time (the dispatch is n x 1 x 1). Adding it instead of a literal 1 keeps the
    // compiler from fusing the two neighbouring loads into one wide load, which would hide the
    // conflict on some GPUs.
    const uint one = gl_NumWorkGroups.y;
    FILL_SHARED(values);

    float kept = 0.0;
    for (uint r = 0u; r < REPEATS; ++r) {
        for (uint n = S; n > 1u; n -= n / 2u) {
            const uint m = n - n / 2u;
            for (uint base = 0u; base < m; base += CHUNK) {
                float result[PAIRS];
                for (uint j = 0u; j < PAIRS; ++j) {
                    const uint i = base + j * L + t;
                    if (i < m) {
                        result[j] = LOAD_WHEN(values, 2u * i, r == 0u);
                        if (2u * i + one < n) {
                            result[j] = max(result[j], LOAD_WHEN(values, 2u * i + one, r == 0u));
                        }
                    }
                }
                // Writes of a chunk go below its first read, 2 * base, and later chunks read
                // above the end of its writes.
                barrier();
                for (uint j = 0u; j < PAIRS; ++j) {
                    const uint i = base + j * L + t;
                    if (i < m) {
                        STORE(values, i, result[j]);
                    }
                }
                barrier();
            }
        }
        // Every thread reads the result: one broadcast load after the tree.
        kept += LOAD_WHEN(values, 0u, r == 0u);
    }
    if (kept < 0.0) {
        data[gl_GlobalInvocationID.x % S] = kept;
    }
}
