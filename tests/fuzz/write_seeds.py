#!/usr/bin/env python3
"""Writes the seed inputs of super_resolve_fuzzer into tests/fuzz/corpus.

Each seed is one of the hand-made bad inputs, in the byte form that the
fuzzer reads (see tests/fuzz/super_resolve_fuzzer.cpp); the named tests of
tests/bad_inputs_test.cpp hold the same cases.
"""
import os

SPECIAL = {
    0.0: 0, 1.0: 1, -1.0: 2, 'nan': 3, 'inf': 4, '-inf': 5, '-0': 6,
    5e-323: 7, 1e-322: 8, 1.1e308: 12, -1.1e308: 13, 7.5: 23,
    # Around the engine's limit of input magnitudes, whatever its value.
    'limit': 24, '-limit': 25, 'below limit': 26, '-below limit': 27,
    'above limit': 28, '-above limit': 29, 'half limit': 30, '-half limit': 31,
}
ORDINARY_FIRST_BYTE = 32  # the first byte of a value that is not special
THREAD_COUNTS = [1, 2, 3, 4, 0, -1, 100000, 2**31 - 1]
BLOCK_SIZE_HINTS = [30, 0, -1, 1, 2]
ITERATION_LIMITS = [2, 0, 1, 3]
GUIDE_DEPTHS = [1, 2, 3]  # then one above the build's limit


def value(v):
    if v in SPECIAL:
        return [SPECIAL[v]]
    n = round((v + 100.0) * 256)
    assert 0 <= n < (256 - ORDINARY_FIRST_BYTE) * 256, v
    return [n // 256 + ORDINARY_FIRST_BYTE, n % 256]


def seed(factor, low_shape, high_depth, high_bands, low_values, high_values,
         block_mode=0, threads=4, block_size_hint=30, nbx=0, nby=0,
         max_iterations=3, throw=True, stop_at=255, output_memory=False):
    lw, lh, ld, lb = low_shape
    header = [factor - 2, lw - 1, lh - 1, ld - 1, lb - 1,
              GUIDE_DEPTHS.index(high_depth),
              high_bands - 1, 0, block_mode + 1, THREAD_COUNTS.index(threads),
              BLOCK_SIZE_HINTS.index(block_size_hint), nbx, nby,
              ITERATION_LIMITS.index(max_iterations), 0, 0,
              0 if throw else 1, stop_at, 1 if output_memory else 0]
    body = []
    for v in list(low_values) + list(high_values):
        body += value(v)
    return bytes(header + body)


def guide(width, height, depth, bands, at):
    """Values in memory order (x fastest, then y, depth, band)."""
    return [at(x, y, k, c) for c in range(bands) for k in range(depth)
            for y in range(height) for x in range(width)]


def scene(x, y, k=0, c=0):
    return round(20.0 + 7.0 * x + 3.0 * y + 5.0 * k - 4.0 * c + (x * y) % 3, 2)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    os.makedirs(out, exist_ok=True)
    seeds = {
        'nan_and_zero_in_two_instances': seed(
            2, (1, 1, 1, 1), 2, 1, [1.0],
            guide(2, 2, 2, 1, lambda x, y, k, c:
                  'nan' if (x, y, k) == (0, 0, 0) else
                  0.0 if (x, y, k) == (1, 1, 0) else 1.0)),
        'subnormal_data': seed(
            2, (2, 2, 1, 1), 2, 1, [5e-323] * 4,
            guide(4, 4, 2, 1, lambda x, y, k, c:
                  0.0 if (x, y, k) == (0, 0, 0) else 1e-322)),
        'nan_first_with_negative_data': seed(
            2, (3, 3, 1, 2), 1, 2,
            guide(3, 3, 1, 2, lambda x, y, k, c: scene(x, y, k, c) - 90.0),
            guide(6, 6, 1, 2, lambda x, y, k, c:
                  'nan' if (x, y, c) == (0, 0, 0) else scene(x, y, k, c) - 95.0)),
        'infinity_in_guide_and_low': seed(
            3, (2, 2, 1, 1), 1, 2,
            ['-inf', 10.0, 12.0, 14.0],
            guide(6, 6, 1, 2, lambda x, y, k, c:
                  'inf' if (x, y, c) == (2, 3, 1) else scene(x, y, k, c)),
            threads=1),
        'range_overflows': seed(
            2, (2, 2, 1, 1), 1, 1, [-1.1e308, 1.0, 1.0, 1.0],
            guide(4, 4, 1, 1, lambda x, y, k, c:
                  1.1e308 if (x, y) == (3, 3) else 1.0), threads=1),
        'beyond_largest_magnitude': seed(
            3, (2, 2, 1, 1), 1, 1, [10.0, 12.0, 14.0, 16.0],
            guide(6, 6, 1, 1, lambda x, y, k, c:
                  1.1e308 if (x, y) == (2, 3) else scene(x, y, k, c)),
            threads=1),
        'quiet_stop_on_the_grid': seed(
            2, (4, 4, 1, 1), 1, 1, [scene(x, y) for y in range(4) for x in range(4)],
            guide(8, 8, 1, 1, scene), threads=4, block_size_hint=1,
            throw=False, stop_at=30, output_memory=True),
        'grid_finer_than_the_image': seed(
            2, (1, 1, 1, 1), 1, 1, [5.0], guide(2, 2, 1, 1, scene),
            threads=2, block_size_hint=1, nbx=3, nby=3, max_iterations=2),
        'equal_values_beside_missing_ones': seed(
            2, (2, 2, 1, 1), 1, 1, ['nan', 7.5, 7.5, 7.5],
            guide(4, 4, 1, 1, lambda x, y, k, c: 'inf' if x == y == 0 else 7.5)),
        # On today's engine the first is a finding of the result check.
        'values_beyond_the_limit': seed(
            2, (2, 2, 1, 1), 1, 1, [1.1e308, 1.0, 1.0, 1.0],
            guide(4, 4, 1, 1, scene), threads=1),
        # Found by the result check: NaN groups, until such input was refused.
        'zero_beside_subnormal_guide_values': seed(
            2, (1, 1, 1, 1), 1, 1, [0.0],
            guide(2, 2, 1, 1, lambda x, y, k, c: 1e-322 if x == 1 else 0.0),
            block_mode=-1, threads=1),
        'values_at_the_limit_from_both_sides': seed(
            3, (2, 2, 1, 1), 1, 2,
            ['-limit', 'limit', 'below limit', '-half limit'],
            guide(6, 6, 1, 2, lambda x, y, k, c:
                  'limit' if (x, y, c) == (0, 0, 0) else
                  '-below limit' if (x, y, c) == (5, 5, 1) else
                  scene(x, y, k, c)), threads=1),
        'int_max_threads_on_the_grid': seed(
            2, (4, 4, 1, 1), 1, 1, [scene(x, y) for y in range(4) for x in range(4)],
            guide(8, 8, 1, 1, scene), threads=2**31 - 1, block_size_hint=1),
        'default_threads_reporting_without_a_stop': seed(
            2, (3, 3, 1, 2), 1, 2,
            guide(3, 3, 1, 2, scene), guide(6, 6, 1, 2, scene), threads=0,
            block_size_hint=1, stop_at=200),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
