package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** Java's gray rule, binning and counting held to the native image step's. */
class ImageStepTest {
    private static final int SIDE = 4096;  // SIDE * SIDE colours: every 8-bit RGB colour once

    @Test
    void everyColourHasTheCoresGrayLevel() {
        byte[] rgb = new byte[3 * SIDE * SIDE];
        BufferedImage packed = new BufferedImage(SIDE, SIDE, BufferedImage.TYPE_INT_RGB);
        int[] pixels = ((DataBufferInt) packed.getRaster().getDataBuffer()).getData();
        for (int c = 0; c < SIDE * SIDE; c++) {
            rgb[3 * c] = (byte) (c >> 16);
            rgb[3 * c + 1] = (byte) (c >> 8);
            rgb[3 * c + 2] = (byte) c;
            pixels[c] = c;
        }
        byte[] core = ImageStep.levels(rgb, ImageStep.RGB8, SIDE, SIDE, null, null);
        for (int c = 0; c < SIDE * SIDE; c++) {
            if ((core[c] & 0xFF) != GrayImage.levelOf(c >> 16, (c >> 8) & 0xFF, c & 0xFF)) {
                assertEquals(core[c] & 0xFF, GrayImage.levelOf(c >> 16, (c >> 8) & 0xFF, c & 0xFF),
                        String.format("colour #%06x", c));
            }
        }
        // The rasters GrayImage reads directly, packed and interleaved.
        assertArrayEquals(core, bytes(GrayImage.of(packed).levels()));
        BufferedImage bgr = new BufferedImage(SIDE, SIDE, BufferedImage.TYPE_3BYTE_BGR);
        byte[] data = ((DataBufferByte) bgr.getRaster().getDataBuffer()).getData();
        for (int c = 0; c < SIDE * SIDE; c++) {
            data[3 * c] = rgb[3 * c + 2];
            data[3 * c + 1] = rgb[3 * c + 1];
            data[3 * c + 2] = rgb[3 * c];
        }
        assertArrayEquals(core, bytes(GrayImage.of(bgr).levels()));
    }

    @Test
    void binsAndTheirValuesAreTheCoresOverEveryRange() {
        int[][] ranges = {{0, 65535}, {1024, 4095}, {1032, 3047}, {5, 5}, {7, 8}, {0, 1},
                {100, 356}, {0, 300}, {40000, 65535}};
        for (int[] range : ranges) {
            int min = range[0];
            int max = range[1];
            int count = max - min + 1;
            short[] samples = new short[count];
            for (int i = 0; i < count; i++) {
                samples[i] = (short) (min + i);
            }
            double[] used = new double[2];
            byte[] core = ImageStep.levels(samples, ImageStep.U16, count, 1, null, used);
            assertArrayEquals(new double[] {min, max}, used);
            for (int i = 0; i < count; i++) {
                if ((core[i] & 0xFF) != GrayImage.binOf(min + i, min, max)) {
                    assertEquals(core[i] & 0xFF, GrayImage.binOf(min + i, min, max),
                            (min + i) + " over " + min + ".." + max);
                }
            }
            // GrayImage of a 16-bit image with these samples bins them the same way.
            BufferedImage deep = new BufferedImage(count, 1, BufferedImage.TYPE_USHORT_GRAY);
            int[] values = new int[count];
            for (int i = 0; i < count; i++) {
                values[i] = min + i;
            }
            deep.getRaster().setSamples(0, 0, count, 1, 0, values);
            GrayImage gray = GrayImage.of(deep);
            assertArrayEquals(core, bytes(gray.levels()));
            for (int level = 0; level < 256; level++) {
                assertEquals(ImageStep.valueOfLevel(ImageStep.U16, min, max, false, level),
                        GrayImage.lastValueOf(level, min, max), "level " + level + " of " + min + ".." + max);
                assertEquals(GrayImage.lastValueOf(level, min, max), gray.value(level));
            }
        }
    }

    @Test
    void floatsBinAsTheDoubleRuleWithNaNLeftOut() {
        Random random = new Random(3);
        float[] samples = new float[5000];
        for (int i = 0; i < samples.length; i++) {
            samples[i] = i % 97 == 0 ? Float.NaN : (float) (random.nextGaussian() * 1e3 - 40);
        }
        double[] used = new double[2];
        byte[] core = ImageStep.levels(samples, ImageStep.F32, 100, 50, null, used);
        double min = Double.POSITIVE_INFINITY;
        double max = Double.NEGATIVE_INFINITY;
        for (float v : samples) {
            if (!Float.isNaN(v)) {
                min = Math.min(min, v);
                max = Math.max(max, v);
            }
        }
        assertArrayEquals(new double[] {min, max}, used);
        for (int i = 0; i < samples.length; i++) {
            int java = Float.isNaN(samples[i]) ? 0 : GrayImage.binOf(samples[i], min, max);
            assertEquals(java, core[i] & 0xFF, "sample " + samples[i]);
        }
    }

    @Test
    void countsAreTheCoresWithAndWithoutASelection() {
        Random random = new Random(5);
        int[][] sizes = {{1, 1}, {1, 9}, {9, 1}, {37, 23}, {640, 480}};
        for (int[] size : sizes) {
            int w = size[0];
            int h = size[1];
            int[] levels = new int[w * h];
            boolean[] inside = new boolean[w * h];
            for (int i = 0; i < levels.length; i++) {
                levels[i] = (i % w + random.nextInt(30)) % 256;
                inside[i] = random.nextInt(4) != 0;
            }
            GrayImage image = GrayImage.of(w, h, levels);
            for (boolean[] selection : new boolean[][] {null, inside}) {
                long[] core = ImageStep.cooccurrence(bytes(levels), w, h, selection);
                int[][] java = image.cooccurrence(selection);
                for (int a = 0; a < 256; a++) {
                    for (int b = 0; b < 256; b++) {
                        assertEquals(core[a * 256 + b], java[a][b], w + " x " + h + " at (" + a + ", " + b + ")");
                    }
                }
            }
        }
    }

    private static byte[] bytes(int[] levels) {
        byte[] out = new byte[levels.length];
        for (int i = 0; i < levels.length; i++) {
            out[i] = (byte) levels[i];
        }
        return out;
    }
}
