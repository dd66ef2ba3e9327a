package org.pellwick;

import java.util.Locale;

/**
 * How a colour pixel becomes one gray level: a weighted sum of its 8-bit
 * red, green and blue, rounded half up, in integers, so that every front end
 * and platform gives the same level (the native library's
 * {@code pellwick_gray}, which does the arithmetic). {@link #BT601} is the default of the
 * tools and of {@link GrayImage#of(java.awt.image.BufferedImage)}.
 */
public enum GrayRule {
    /** ITU-R BT.601 luma: 0.299 R + 0.587 G + 0.114 B (ImageJ's "weighted" conversion). */
    BT601,
    /** ITU-R BT.709 luma: 0.2126 R + 0.7152 G + 0.0722 B. */
    BT709,
    /** The mean, (R + G + B) / 3 (ImageJ's default conversion). */
    MEAN,
    /** The red sample alone. */
    RED,
    /** The green sample alone. */
    GREEN,
    /** The blue sample alone. */
    BLUE;

    // The order is pellwick_gray's: the native library takes the ordinal.

    /**
     * The level of one pixel, by the native library's rule. For many pixels,
     * {@link Samples#levels} with {@link Options#withGray} is the fast way.
     *
     * @param r red, 0..255
     * @param g green, 0..255
     * @param b blue, 0..255
     * @return (wr R + wg G + wb B) / (wr + wg + wb), rounded half up: 0..255
     * @throws IllegalArgumentException if a sample is outside 0..255
     */
    public int level(int r, int g, int b) {
        if ((r | g | b) < 0 || Math.max(r, Math.max(g, b)) > 255) {
            throw new IllegalArgumentException("colour (" + r + ", " + g + ", " + b + ") is outside 0..255");
        }
        byte[] pixel = {(byte) r, (byte) g, (byte) b};
        return Samples.of(Samples.Type.RGB8, pixel, 1, 1).levels(Options.DEFAULTS.withGray(this))[0] & 0xFF;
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
