#version 440
// Reduction (maximum) of the shared array with linear addressing: in every step thread t
// combines element i with element i + m, so consecutive threads touch consecutive words and no
// two threads of a warp share a bank. The twin of computeReduceConsecutiveElements.glsl: both do
// the same steps, barriers and arithmetic; only the addressing differs.

// The data buffer, S and L, FILL_SHARED, LOAD_WHEN and STORE come from the host; every shared
// read goes through LOAD_WHEN, which records it in the host's recording variant (the first
// reduction only: the others read the same words).

layout(local_size_x = LOCAL_SIZE) in;

shared float values[SHARED_MEM_SIZE];

// Pairs each thread loads between two barriers, so loads rather than barriers dominate.
const uint PAIRS = REDUCTION_PAIRS;
const uint CHUNK = PAIRS * L;
// Whole reductions per dispatch, scaled so that the work of a dispatch grows with the
// shared-memory size only, whatever the local size.
const uint REPEATS = max(1u, (256u * L) / S);

void main() {
    const uint t = gl_LocalInvocationID.x;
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
                        result[j] = LOAD_WHEN(values, i, r == 0u);
                        if (i + m < n) {
                            result[j] = max(result[j], LOAD_WHEN(values, i + m, r == 0u));
                        }
                    }
                }
                // Writes go below m, reads of later chunks and partners lie above them.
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
    // The input is never negative, so this never writes; the compiler cannot know that and
    // must keep the work.
    if (kept < 0.0) {
        data[gl_GlobalInvocationID.x % S] = kept;
    }
}
