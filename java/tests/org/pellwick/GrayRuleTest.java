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
        for (int k = 0; k < rules.length; k++) {
            long[] w = weights[k];
            long sum = w[0] + w[1] + w[2];
            for (int r = 0; r < 256; r++) {
                for (int g = 0; g < 256; g++) {
                    for (int b = 0; b < 256; b++) {
                        long exact = (2 * (w[0] * r + w[1] * g + w[2] * b) + sum) / (2 * sum);
                        if (rules[k].level(r, g, b) != exact) {
                            assertEquals(exact, rules[k].level(r, g, b), rules[k] + " of " + r + "," + g + "," + b);
                        }
                    }
                }
            }
        }
        assertEquals(GrayRule.BT601.level(10, 200, 30), GrayImage.levelOf(10, 200, 30));
    }
}
