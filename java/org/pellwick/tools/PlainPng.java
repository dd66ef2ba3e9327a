package org.pellwick.tools;

import java.io.BufferedInputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;

/**
 * The PNGs that photographs and scans mostly are, read without ImageIO's
 * general reader: 8-bit gray, gray and alpha, RGB or RGBA, not interlaced,
 * with no chunk that could change their pixels. Each row is inflated,
 * unfiltered and turned into gray levels at once (by GrayImage's rule, the
 * levels of ImageIO's image of the file), without an image of the samples.
 * Anything else, damaged data included, gives null, and the caller reads the
 * file with ImageIO, whose messages and checks then apply.
 */
final class PlainPng {
    private PlainPng() {}

    private static final byte[] SIGNATURE = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    private static final int GRAY = 0;
    private static final int RGB = 2;
    private static final int GRAY_ALPHA = 4;
    private static final int RGBA = 6;
    // Chunks that leave ImageIO's decoded samples as they are; any other
    // (a colour profile, transparency, significant bits, one unknown) sends
    // the file to ImageIO.
    private static final Set<String> HARMLESS = Set.of("tEXt", "zTXt", "iTXt", "tIME", "pHYs", "gAMA", "cHRM",
            "sRGB", "bKGD");
    private static final int PIECE = 1 << 16;

    /**
     * The levels of a plain PNG whose header is at the stream's start, or
     * null when the file is not one (the stream is then spent). Only the
     * signature is read before the stream is buffered, so that any other
     * file costs eight bytes.
     */
    static GrayImage read(InputStream stream, long maxPixels) throws IOException {
        ImageFiles.Decoded d = decode(stream, maxPixels, GrayRule.BT601);
        return d == null ? null : d.plain();
    }

    /** As {@link #read}, colours made gray by `rule`, with the file's resolution (pHYs). */
    static ImageFiles.Decoded decode(InputStream stream, long maxPixels, GrayRule rule) throws IOException {
        if (!Arrays.equals(stream.readNBytes(SIGNATURE.length), SIGNATURE)) {
            return null;
        }
        DataInputStream in = new DataInputStream(new BufferedInputStream(stream, 1 << 16));
        try {
            if (in.readInt() != 13 || !"IHDR".equals(type(in))) {
                return null;
            }
            int width = in.readInt();
            int height = in.readInt();
            int depth = in.readUnsignedByte();
            int colour = in.readUnsignedByte();
            int compression = in.readUnsignedByte();
            int filter = in.readUnsignedByte();
            int interlace = in.readUnsignedByte();
            in.readInt();  // the CRC, which ImageIO's reader does not check either
            if (width <= 0 || height <= 0 || (long) width * height > Math.min(maxPixels, Integer.MAX_VALUE)
                    || depth != 8
                    || (colour != GRAY && colour != RGB && colour != GRAY_ALPHA && colour != RGBA)
                    || compression != 0 || filter != 0 || interlace != 0) {
                return null;
            }
            int channels = colour == GRAY ? 1 : colour == GRAY_ALPHA ? 2 : colour == RGB ? 3 : 4;
            if ((long) width * channels + 1 > Integer.MAX_VALUE - 16) {
                return null;
            }
            return pixels(in, width, height, channels, rule);
        } catch (EOFException | DataFormatException e) {
            return null;
        }
    }

    private static String type(DataInputStream in) throws IOException {
        byte[] name = new byte[4];
        in.readFully(name);
        return new String(name, java.nio.charset.StandardCharsets.ISO_8859_1);
    }

    /** Inflates and unfilters the rows into levels; null if a chunk or the data is not plain. */
    private static ImageFiles.Decoded pixels(DataInputStream in, int width, int height, int channels,
            GrayRule rule) throws IOException, DataFormatException {
        Resolution[] resolution = new Resolution[1];
        byte[] levels = new byte[Math.multiplyExact(width, height)];
        int stride = width * channels;
        byte[] previous = new byte[stride + 1];
        byte[] row = new byte[stride + 1];
        byte[] piece = new byte[PIECE];
        int left = 0;  // bytes of the current IDAT chunk not yet read
        boolean crcDue = false;  // an IDAT's data is read up to its CRC
        Inflater inflater = new Inflater();
        try {
            for (int y = 0; y < height; y++) {
                int filled = 0;
                while (filled < row.length) {
                    int n = inflater.inflate(row, filled, row.length - filled);
                    filled += n;
                    if (n > 0) {
                        continue;
                    }
                    if (inflater.finished() || inflater.needsDictionary()) {
                        return null;  // the data ends before the rows do
                    }
                    while (left == 0) {
                        if (crcDue) {
                            in.readInt();
                        }
                        left = nextIdat(in, resolution);
                        if (left < 0) {
                            return null;
                        }
                        crcDue = true;
                    }
                    int take = in.read(piece, 0, Math.min(left, piece.length));
                    if (take < 0) {
                        return null;
                    }
                    left -= take;
                    inflater.setInput(piece, 0, take);
                }
                if (!unfilter(row, previous, channels)) {
                    return null;
                }
                gray(row, levels, y * width, channels, rule);
                byte[] swap = previous;
                previous = row;
                row = swap;
            }
            return new ImageFiles.Decoded(List.of(), GrayImage.of(width, height, levels), resolution[0]);
        } finally {
            inflater.end();
        }
    }

    /**
     * Skips harmless chunks up to the next IDAT and gives its length; -1 at
     * any other chunk (the end of the data among them).
     */
    private static int nextIdat(DataInputStream in, Resolution[] resolution) throws IOException {
        while (true) {
            int length = in.readInt();
            String type = type(in);
            if (length < 0) {
                return -1;
            }
            if (type.equals("IDAT")) {
                return length;
            }
            if (!HARMLESS.contains(type)) {
                return -1;
            }
            if (type.equals("pHYs") && length == 9) {
                long x = in.readInt() & 0xFFFFFFFFL;
                long y = in.readInt() & 0xFFFFFFFFL;
                resolution[0] = Resolution.ofPixelsPerMetre(x, y, in.readUnsignedByte());
                in.skipNBytes(4);
                continue;
            }
            in.skipNBytes(length + 4L);  // the data and its CRC
        }
    }

    /** Undoes a row's filter in place, the bytes after its filter type; false for an unknown filter. */
    static boolean unfilter(byte[] row, byte[] previous, int bpp) {
        int n = row.length;
        switch (row[0]) {
            case 0:
                return true;
            case 1:
                for (int i = 1 + bpp; i < n; i++) {
                    row[i] += row[i - bpp];
                }
                return true;
            case 2:
                for (int i = 1; i < n; i++) {
                    row[i] += previous[i];
                }
                return true;
            case 3:
                for (int i = 1; i < 1 + bpp; i++) {
                    row[i] += (byte) ((previous[i] & 0xFF) >>> 1);
                }
                for (int i = 1 + bpp; i < n; i++) {
                    row[i] += (byte) (((row[i - bpp] & 0xFF) + (previous[i] & 0xFF)) >>> 1);
                }
                return true;
            case 4:
                for (int i = 1; i < 1 + bpp; i++) {
                    row[i] += previous[i];  // Paeth with no left neighbour: the one above
                }
                for (int i = 1 + bpp; i < n; i++) {
                    int a = row[i - bpp] & 0xFF;
                    int b = previous[i] & 0xFF;
                    int c = previous[i - bpp] & 0xFF;
                    int pa = Math.abs(b - c);
                    int pb = Math.abs(a - c);
                    int pc = Math.abs(a + b - 2 * c);
                    row[i] += (byte) (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
                }
                return true;
            default:
                return false;
        }
    }

    /** One unfiltered row's levels: gray samples as they are, colours by GrayImage's rule; alpha ignored. */
    private static void gray(byte[] row, byte[] levels, int at, int channels, GrayRule rule) {
        int n = row.length - 1;
        if (channels == 1) {
            System.arraycopy(row, 1, levels, at, n);
        } else if (channels == 2) {
            for (int i = 1; i <= n; i += 2) {
                levels[at++] = row[i];
            }
        } else {
            for (int i = 1; i <= n; i += channels) {
                levels[at++] = (byte) rule.level(row[i] & 0xFF, row[i + 1] & 0xFF, row[i + 2] & 0xFF);
            }
        }
    }
}
