package org.pellwick;

import java.util.Locale;

/**
 * How a colour pixel becomes one gray level: a weighted sum of its 8-bit
 * red, green and blue, rounded half up, in integers, so that every front end
 * and platform gives the same level. {@link #BT601} is the default of the
 * tools and of {@link GrayImage#of(java.awt.image.BufferedImage)}.
 */
public enum GrayRule {
    /** ITU-R BT.601 luma: 0.299 R + 0.587 G + 0.114 B (ImageJ's "weighted" conversion). */
    BT601(299, 587, 114, 1000),
    /** ITU-R BT.709 luma: 0.2126 R + 0.7152 G + 0.0722 B. */
    BT709(2126, 7152, 722, 10000),
    /** The mean, (R + G + B) / 3 (ImageJ's default conversion). */
    MEAN(1, 1, 1, 3),
    /** The red sample alone. */
    RED(1, 0, 0, 1),
    /** The green sample alone. */
    GREEN(0, 1, 0, 1),
    /** The blue sample alone. */
    BLUE(0, 0, 1, 1);

    private final int red;
    private final int green;
    private final int blue;
    private final long reciprocal;

    GrayRule(int red, int green, int blue, int sum) {
        this.red = 2 * red;
        this.green = 2 * green;
        this.blue = 2 * blue;
        this.half = sum;
        this.reciprocal = (1L << SHIFT) / (2L * sum) + 1;
    }

    // x / (2 sum) as (x * reciprocal) >>> SHIFT: exact while x * (the
    // reciprocal's excess, below 2 sum) stays under 2^SHIFT, so for every x
    // up to 2 * 255 * 10000 + 10000 (< 2^23) with sums up to 10000 (< 2^15).
    private static final int SHIFT = 40;
    private final int half;

    /**
     * The level of one pixel.
     *
     * @param r red, 0..255
     * @param g green, 0..255
     * @param b blue, 0..255
     * @return (wr R + wg G + wb B) / (wr + wg + wb), rounded half up: 0..255
     */
    public int level(int r, int g, int b) {
        // The exact rational, rounded half up: (2x + sum) / (2 sum).
        return (int) (((long) (red * r + green * g + blue * b + half) * reciprocal) >>> SHIFT);
    }

    /**
     * The rule of a name as the command line gives it: bt601, bt709, mean,
     * red, green or blue, in any case.
     *
     * @param name the name
     * @return the rule
     * @throws IllegalArgumentException for any other name
     */
    public static GrayRule named(String name) {
        for (GrayRule rule : values()) {
            if (rule.name().equalsIgnoreCase(name)) {
                return rule;
            }
        }
        throw new IllegalArgumentException("unknown gray rule '" + name
                + "': bt601, bt709, mean, red, green or blue");
    }

    /**
     * The name the command line uses.
     *
     * @return the lower-case name
     */
    public String option() {
        return name().toLowerCase(Locale.ROOT);
    }
}
