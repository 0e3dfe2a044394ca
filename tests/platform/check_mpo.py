"""Opens a multi-picture file with Pillow and compares its two frames with
the left and right pictures it was made from.

usage: check_mpo.py PAIR.mpo LEFT RIGHT TOLERANCE
Prints what it found and exits 0 when there are two frames, the first the
left picture and the second the right one, each within TOLERANCE of every
channel value.
"""
import sys

from PIL import Image, ImageChops


def main():
    pair_path, left_path, right_path, tolerance = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    pair = Image.open(pair_path)
    print("format", pair.format, "frames", pair.n_frames)
    if pair.format != "MPO" or pair.n_frames != 2:
        return 1
    for frame, path in enumerate((left_path, right_path)):
        pair.seek(frame)
        expected = Image.open(path).convert("RGB")
        got = pair.convert("RGB")
        if got.size != expected.size:
            print("frame", frame, "size", got.size, "expected", expected.size)
            return 1
        worst = max(high for _, high in ImageChops.difference(got, expected).getextrema())
        print("frame", frame, "largest difference", worst)
        if worst > tolerance:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
