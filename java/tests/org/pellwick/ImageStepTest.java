package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** What Java reads itself (rasters, binned values, selections) handed to the native library as it lays them out. */
class ImageStepTest {
    private static final int SIDE = 4096;  // SIDE * SIDE colours: every 8-bit RGB colour once

    @Test
    void rastersGetTheCoresGrayLevelsUnderEveryRule() {
        for (GrayRule rule : GrayRule.values()) {
            int side = rule == GrayRule.BT601 ? SIDE : 256;  // every colour once for the default
            byte[] rgb = new byte[3 * side * side];
            BufferedImage packed = new BufferedImage(side, side, BufferedImage.TYPE_INT_RGB);
            BufferedImage bgr = new BufferedImage(side, side, BufferedImage.TYPE_3BYTE_BGR);
            BufferedImage intBgr = new BufferedImage(side, side, BufferedImage.TYPE_INT_BGR);
            BufferedImage premultiplied = new BufferedImage(side, side, BufferedImage.TYPE_INT_ARGB_PRE);
            int[] pixels = ((DataBufferInt) packed.getRaster().getDataBuffer()).getData();
            byte[] data = ((DataBufferByte) bgr.getRaster().getDataBuffer()).getData();
            Random random = new Random(rule.ordinal());
            for (int c = 0; c < side * side; c++) {
                int colour = side == SIDE ? c : random.nextInt(1 << 24);
                rgb[3 * c] = (byte) (colour >> 16);
                rgb[3 * c + 1] = (byte) (colour >> 8);
                rgb[3 * c + 2] = (byte) colour;
                pixels[c] = colour;
                data[3 * c] = rgb[3 * c + 2];
                data[3 * c + 1] = rgb[3 * c + 1];
                data[3 * c + 2] = rgb[3 * c];
            }
            intBgr.createGraphics().drawImage(packed, 0, 0, null);
            premultiplied.createGraphics().drawImage(packed, 0, 0, null);
            byte[] core = Samples.of(Samples.Type.RGB8, rgb, side, side).levels(Options.DEFAULTS.withGray(rule));
            for (BufferedImage image : new BufferedImage[] {packed, bgr, intBgr, premultiplied}) {
                assertArrayEquals(core, bytes(GrayImage.of(image, rule, null).levels()),
                        rule + " on image type " + image.getType());
            }
            assertEquals(core[side + 1] & 0xFF, rule.level(rgb[3 * side + 3] & 0xFF, rgb[3 * side + 4] & 0xFF,
                    rgb[3 * side + 5] & 0xFF));
        }
        assertThrows(IllegalArgumentException.class, () -> GrayRule.MEAN.level(0, 256, 0));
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
            int[] values = new int[count];
            for (int i = 0; i < count; i++) {
                samples[i] = (short) (min + i);
                values[i] = min + i;
            }
            byte[] core = Samples.of(Samples.Type.U16, samples, count, 1).levels(Options.DEFAULTS);
            // GrayImage of a 16-bit image with these samples bins them the same way.
            BufferedImage deep = new BufferedImage(count, 1, BufferedImage.TYPE_USHORT_GRAY);
            deep.getRaster().setSamples(0, 0, count, 1, 0, values);
            GrayImage gray = GrayImage.of(deep);
            assertArrayEquals(core, bytes(gray.levels()), min + ".." + max);
            assertEquals(min, gray.minValue());
            assertEquals(max, gray.maxValue());
            for (int level = 0; level < 256; level++) {
                assertEquals(ImageStep.valueOfLevel(ImageStep.U16, min, max, false, level),
                        GrayImage.lastValueOf(level, min, max), "level " + level + " of " + min + ".." + max);
                assertEquals(GrayImage.lastValueOf(level, min, max), gray.value(level));
                if (max - min > 255) {  // every level holds a value
                    assertEquals(level, gray.bin(gray.value(level)));
                }
            }
            // A fixed range: the same samples over 0..65535.
            GrayImage fixed = GrayImage.of(deep, GrayRule.BT601, new GrayImage.ValueRange(0, 65535));
            assertArrayEquals(Samples.of(Samples.Type.U16, samples, count, 1).levels(Options.DEFAULTS.withFullValues()),
                    bytes(fixed.levels()));
        }
    }

    @Test
    void countsAreEveryPairWithBothPixelsInside() {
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
                long[][] expected = new long[256][256];
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w; x++) {
                        int i = y * w + x;
                        boolean in = selection == null || selection[i];
                        if (in && x + 1 < w && (selection == null || selection[i + 1])) {
                            expected[levels[i]][levels[i + 1]]++;
                        }
                        if (in && y + 1 < h && (selection == null || selection[i + w])) {
                            expected[levels[i]][levels[i + w]]++;
                        }
                    }
                }
                assertArrayEquals(GrayImage.toInts(expected), image.cooccurrence(selection), w + " x " + h);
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
