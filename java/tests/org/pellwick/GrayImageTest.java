package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.awt.image.BufferedImage;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The object-side rule, stated once by isObject, and twoLevel's eight-pixels-at-a-time form of it. */
class GrayImageTest {
    @ParameterizedTest
    @CsvSource({"0, false", "0, true", "77, false", "77, true", "254, false", "255, true", "255, false"})
    void twoLevelAppliesTheObjectRule(int threshold, boolean dark) {
        int width = 19;  // not a multiple of 8: the last byte of each row is partial
        int height = 7;
        int[] levels = new int[width * height];
        for (int i = 0; i < levels.length; i++) {
            levels[i] = (i * 37 + i / width * 11) % 256;
        }
        levels[0] = threshold;  // the threshold itself is on the bright side's edge
        BufferedImage mask = GrayImage.of(width, height, levels).twoLevel(threshold, dark);
        for (int i = 0; i < levels.length; i++) {
            assertEquals(GrayImage.isObject(levels[i], threshold, dark) ? 1 : 0,
                    mask.getRaster().getSample(i % width, i / width, 0), "pixel " + i);
        }
    }
}
