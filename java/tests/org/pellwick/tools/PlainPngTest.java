package org.pellwick.tools;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;
import java.util.zip.CRC32;
import java.util.zip.Deflater;
import javax.imageio.ImageIO;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.pellwick.GrayImage;

/**
 * The quick PNG reader against ImageIO's: the same levels for every filter
 * and sample layout it takes, and null (ImageIO reads the file) for all else.
 * The files are written here, row filters chosen, so that every filter meets
 * every layout.
 */
class PlainPngTest {
    /** A PNG of 8-bit samples, row y filtered by filters[y % length], the data split into IDAT pieces. */
    private static byte[] png(int width, int height, int colour, byte[] samples, int[] filters, int pieces,
            byte[][] extraChunks) throws IOException {
        int channels = switch (colour) {
            case 0 -> 1;
            case 4 -> 2;
            case 2 -> 3;
            default -> 4;
        };
        int stride = width * channels;
        ByteArrayOutputStream raw = new ByteArrayOutputStream();
        for (int y = 0; y < height; y++) {
            int filter = filters[y % filters.length];
            raw.write(filter);
            for (int i = 0; i < stride; i++) {
                int x = samples[y * stride + i] & 0xFF;
                int a = i >= channels ? samples[y * stride + i - channels] & 0xFF : 0;
                int b = y > 0 ? samples[(y - 1) * stride + i] & 0xFF : 0;
                int c = y > 0 && i >= channels ? samples[(y - 1) * stride + i - channels] & 0xFF : 0;
                int p = a + b - c;
                int paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
                        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
                int predicted = switch (filter) {
                    case 0 -> 0;
                    case 1 -> a;
                    case 2 -> b;
                    case 3 -> (a + b) / 2;
                    case 4 -> paeth;
                    default -> 0;  // an unknown filter, for the refusals
                };
                raw.write(x - predicted);
            }
        }
        Deflater deflater = new Deflater();
        deflater.setInput(raw.toByteArray());
        deflater.finish();
        byte[] buffer = new byte[raw.size() * 2 + 64];
        byte[] data = Arrays.copyOf(buffer, deflater.deflate(buffer));
        deflater.end();

        ByteArrayOutputStream file = new ByteArrayOutputStream();
        file.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        ByteArrayOutputStream header = new ByteArrayOutputStream();
        DataOutputStream h = new DataOutputStream(header);
        h.writeInt(width);
        h.writeInt(height);
        h.write(new byte[] {8, (byte) colour, 0, 0, 0});
        chunk(file, "IHDR", header.toByteArray());
        for (byte[] extra : extraChunks) {
            chunk(file, new String(extra, 0, 4, StandardCharsets.ISO_8859_1), Arrays.copyOfRange(extra, 4, extra.length));
        }
        int step = Math.max(1, data.length / pieces);
        for (int at = 0; at < data.length; at += step) {
            chunk(file, "IDAT", Arrays.copyOfRange(data, at, Math.min(data.length, at + step)));
        }
        chunk(file, "IEND", new byte[0]);
        return file.toByteArray();
    }

    private static void chunk(ByteArrayOutputStream file, String type, byte[] data) throws IOException {
        DataOutputStream out = new DataOutputStream(file);
        out.writeInt(data.length);
        byte[] name = type.getBytes(StandardCharsets.ISO_8859_1);
        out.write(name);
        out.write(data);
        CRC32 crc = new CRC32();
        crc.update(name);
        crc.update(data);
        out.writeInt((int) crc.getValue());
    }

    private static byte[] samples(int width, int height, int channels, long seed) {
        // Gradients and noise: every filter predicts something, and colour weights matter.
        Random random = new Random(seed);
        byte[] s = new byte[width * height * channels];
        for (int i = 0; i < s.length; i++) {
            int x = (i / channels) % width;
            int y = i / channels / width;
            s[i] = (byte) (x * 7 + y * 3 + (i % channels) * 50 + random.nextInt(40));
        }
        return s;
    }

    private static GrayImage plain(byte[] file) throws IOException {
        return PlainPng.read(new ByteArrayInputStream(file), Long.MAX_VALUE);
    }

    @ParameterizedTest(name = "colour type {0}, {1} x {2}")
    @CsvSource({"0, 1, 7", "0, 13, 9", "4, 5, 8", "2, 1, 6", "2, 17, 11", "6, 9, 10", "6, 64, 12"})
    void readsEveryFilterAndLayoutAsImageIODoes(int colour, int width, int height) throws IOException {
        int channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
        byte[] file = png(width, height, colour, samples(width, height, channels, colour * 100 + width),
                new int[] {0, 1, 2, 3, 4, 4, 3, 1}, 3, new byte[][] {"tEXtComment\0made here".getBytes(
                        StandardCharsets.ISO_8859_1)});
        GrayImage ours = plain(file);
        assertNotNull(ours, "a plain PNG");
        assertEquals(GrayImage.of(ImageIO.read(new ByteArrayInputStream(file))), ours);
    }

    /** Whatever could read differently, or not at all, is left to ImageIO. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        a colour profile            | iCCP
        transparency                | tRNS
        significant bits            | sBIT
        an unknown chunk            | zzZZ
        a filter type past Paeth    | filter5
        no image data               | noIdat
        """)
    void leavesWhatIsNotPlainToImageIO(String name, String what) throws IOException {
        byte[][] extra = what.length() == 4 ? new byte[][] {(what + "\0\0\0\0").getBytes(StandardCharsets.ISO_8859_1)}
                : new byte[0][];
        byte[] file = png(8, 6, 2, samples(8, 6, 3, 1), new int[] {what.equals("filter5") ? 5 : 1}, 1, extra);
        if (what.equals("noIdat")) {
            file = png(8, 6, 2, samples(8, 6, 3, 1), new int[] {1}, 1, new byte[][] {"IEND".getBytes(
                    StandardCharsets.ISO_8859_1)});
        }
        assertNull(plain(file), name);
        assertNotNull(plain(png(8, 6, 2, samples(8, 6, 3, 1), new int[] {1}, 1, new byte[0][])), "the same, plain");
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({"16-bit, 4, 16, 0, 0", "palette, 4, 8, 3, 0", "interlaced, 4, 8, 2, 1", "1-bit gray, 4, 1, 0, 0",
                "more pixels than an array holds, 50000, 8, 2, 0"})
    void leavesOtherLayoutsToImageIO(String name, int side, int depth, int colour, int interlace) throws IOException {
        byte[] file = png(4, 4, 2, samples(4, 4, 3, 2), new int[] {0}, 1, new byte[0][]);
        for (int at : new int[] {8 + 8, 8 + 12}) {  // IHDR's width and height, after its length and type
            java.nio.ByteBuffer.wrap(file, at, 4).putInt(side);
        }
        file[8 + 8 + 8] = (byte) depth;
        file[8 + 8 + 9] = (byte) colour;
        file[8 + 8 + 12] = (byte) interlace;
        CRC32 crc = new CRC32();
        crc.update(file, 8 + 4, 4 + 13);  // IHDR's type and data
        java.nio.ByteBuffer.wrap(file, 8 + 8 + 13, 4).putInt((int) crc.getValue());
        assertNull(plain(file), name);
    }

    /**
     * Damaged data is refused, never handed on: a CRC that does not match,
     * data cut short, more data than the rows, a wrong zlib checksum.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
        a chunk's CRC               | crc        | CRC does not match
        the file cut short          | cut        | the file ends early
        the zlib checksum           | adler      | bad compressed image data
        a row more than the header  | extraRow   | more image data than the header's rows
        """)
    void refusesDamagedData(String name, String what, String reason) throws IOException {
        byte[] file = png(8, what.equals("extraRow") ? 7 : 6, 2, samples(8, 7, 3, 1), new int[] {1}, 1, new byte[0][]);
        if (what.equals("extraRow")) {  // the header says 6 rows, the data holds 7: CRC made right
            java.nio.ByteBuffer.wrap(file, 8 + 12, 4).putInt(6);
            CRC32 crc = new CRC32();
            crc.update(file, 8 + 4, 4 + 13);
            java.nio.ByteBuffer.wrap(file, 8 + 8 + 13, 4).putInt((int) crc.getValue());
        }
        if (what.equals("crc")) {
            file[8 + 8 + 13] ^= 1;
        }
        if (what.equals("cut")) {
            file = Arrays.copyOf(file, file.length - 30);
        }
        if (what.equals("adler")) {  // the data's last byte, its checksum's: the IDAT's CRC made right
            int type = new String(file, StandardCharsets.ISO_8859_1).indexOf("IDAT");
            int end = type + 4 + java.nio.ByteBuffer.wrap(file, type - 4, 4).getInt();
            file[end - 1] ^= 1;
            CRC32 crc = new CRC32();
            crc.update(file, type, end - type);
            java.nio.ByteBuffer.wrap(file, end, 4).putInt((int) crc.getValue());
        }
        byte[] damaged = file;
        PlainPng.Damaged e = org.junit.jupiter.api.Assertions.assertThrows(PlainPng.Damaged.class, () -> plain(damaged));
        org.junit.jupiter.api.Assertions.assertTrue(e.getMessage().contains(reason), e.getMessage());
        PlainPng.Damaged whole = org.junit.jupiter.api.Assertions.assertThrows(PlainPng.Damaged.class,
                () -> PlainPng.verify(new ByteArrayInputStream(damaged), Long.MAX_VALUE));
        org.junit.jupiter.api.Assertions.assertTrue(whole.getMessage().contains(reason.equals(
                "more image data than the header's rows") ? "where the header needs" : reason), whole.getMessage());
    }
}
