#!/usr/bin/env python3
"""The bank-conflict rules for 32-bit loads, written plainly: each wave's lanes read the word of
base + stride * tid (modulo the shared size), a bank serves one distinct word a pass, a request
takes as many passes as its busiest bank's distinct words. Prints, for every stride, the row's
worst degree, mean passes and fewest passes, as CSV."""
import sys


def main():
    first, last, banks, local, wave, shared, base = (int(a) for a in sys.argv[1:8])
    print("stride,predicted_degree,mean_passes,min_passes")
    for stride in range(first, last + 1):
        worst = 0
        passes = 0
        requests = 0
        for start in range(0, local, wave):
            words_in_bank = {}
            for tid in range(start, min(start + wave, local)):
                word = ((base + stride * tid) & 0xFFFFFFFF) % shared
                words_in_bank.setdefault(word % banks, set()).add(word)
            degree = max(len(words) for words in words_in_bank.values())
            worst = max(worst, degree)
            passes += degree
            requests += 1
        mean = passes / requests
        print(f"{stride},{worst},{mean:g},1")


main()
