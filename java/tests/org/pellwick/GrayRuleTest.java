package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** Each colour rule is its rational weighting rounded half up, for every colour. */
class GrayRuleTest {
    @Test
    void everyGrayRuleIsItsRationalRoundedHalfUp() {
        long[][] weights = {{299, 587, 114}, {2126, 7152, 722}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        GrayRule[] rules = {GrayRule.BT601, GrayRule.BT709, GrayRule.MEAN, GrayRule.RED, GrayRule.GREEN,
            GrayRule.BLUE};
        int side = 4096;  // side * side pixels: every colour once, in one call per rule
        byte[] rgb = new byte[3 * side * side];
        for (int c = 0; c < side * side; c++) {
            rgb[3 * c] = (byte) (c >> 16);
            rgb[3 * c + 1] = (byte) (c >> 8);
            rgb[3 * c + 2] = (byte) c;
        }
        Samples colours = Samples.of(Samples.Type.RGB8, rgb, side, side);
        for (int k = 0; k < rules.length; k++) {
            long[] w = weights[k];
            long sum = w[0] + w[1] + w[2];
            byte[] levels = colours.levels(Options.DEFAULTS.withGray(rules[k]));
            for (int c = 0; c < side * side; c++) {
                int r = c >> 16;
                int g = c >> 8 & 0xFF;
                int b = c & 0xFF;
                long exact = (2 * (w[0] * r + w[1] * g + w[2] * b) + sum) / (2 * sum);
                if ((levels[c] & 0xFF) != exact) {
                    assertEquals(exact, levels[c] & 0xFF, rules[k] + " of " + r + "," + g + "," + b);
                }
                // One pixel at a time, on a spread of colours: a JNI call each.
                if (c % 997 == 0) {
                    assertEquals(exact, rules[k].level(r, g, b), rules[k] + ".level(" + r + "," + g + "," + b + ")");
                }
            }
        }
        assertEquals(GrayRule.BT601.level(10, 200, 30), GrayImage.levelOf(10, 200, 30));
    }
}
