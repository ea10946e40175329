"""Screenshots as pixels: taken with ImageMagick's `import` as PPM, checked in Python, kept as PNG."""

import collections
import math
import struct
import subprocess
import zlib


class Image:
    def __init__(self, width, height, rgb, path=None):
        self.width = width
        self.height = height
        self.rgb = rgb          # width * height * 3 bytes, rows top to bottom
        self.path = path        # the PNG kept for people, when saved

    def __repr__(self):
        return f"Image({self.width}x{self.height}, {self.path})"

    def __fspath__(self):
        """The kept PNG, so that an image can be copied or handed to other tools as a file."""
        if self.path is None:
            raise ValueError("the image was not saved")
        return self.path

    def pixel(self, x, y):
        """(r, g, b) at (x, y)."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) is outside {self.width} x {self.height}")
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def near(self, x, y, colour, tolerance=4):
        return all(abs(a - b) <= tolerance for a, b in zip(self.pixel(x, y), colour))

    def stddev(self):
        """Standard deviation of all channel values, 0 (one flat colour) to 1."""
        counts = collections.Counter(self.rgb)
        n = len(self.rgb)
        mean = sum(v * c for v, c in counts.items()) / n
        var = sum(c * (v - mean) ** 2 for v, c in counts.items()) / n
        return math.sqrt(var) / 255

    def crop(self, x, y, width, height):
        x, y = max(0, x), max(0, y)
        width, height = min(width, self.width - x), min(height, self.height - y)
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3] for r in range(height)]
        return Image(width, height, b"".join(rows))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.rgb[r * self.width * 3:(r + 1) * self.width * 3] for r in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
        self.path = path
        return self


def grab(env):
    """The whole screen of env's DISPLAY."""
    data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                          capture_output=True, check=True, timeout=20).stdout
    return parse_ppm(data)


def parse_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maxval; '#' comments allowed between them
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    pos += 1
    return Image(width, height, data[pos:pos + width * height * 3])


def image_stddev(image):
    """Standard deviation of an Image's (or a picture file's) values, 0 to 1."""
    if isinstance(image, Image):
        return image.stddev()
    out = subprocess.run(["convert", str(image), "-format", "%[fx:standard_deviation]", "info:"], capture_output=True,
                         text=True, check=True, timeout=20).stdout
    return float(out)


def image_pixel(image, x, y):
    """(r, g, b) at (x, y) of an Image (or a picture file), 0-255."""
    if isinstance(image, Image):
        return image.pixel(x, y)
    fmt = ",".join(f"%[fx:round(255*p{{{x},{y}}}.{c})]" for c in "rgb")
    out = subprocess.run(["convert", str(image), "-format", fmt, "info:"], capture_output=True, text=True, check=True,
                         timeout=20).stdout
    return tuple(int(v) for v in out.split(","))
