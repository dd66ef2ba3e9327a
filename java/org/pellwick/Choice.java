package org.pellwick;

import java.util.Arrays;

/**
 * The threshold of an image (or of one plane of a stack) under
 * {@link Options}, as the native library's {@code pellwick_choose} gives it:
 * the level, the level in the image's units, why there is none, and how
 * decisive it is.
 *
 * @param found whether a candidate scored above zero
 * @param level the chosen level, 0..255; the range's first when none is found
 * @param value the level in the image's units: {@code pixel > value} marks
 *     the pixels above the level
 * @param score the level's score
 * @param values the value range that the levels are bins of
 * @param reason why there is no threshold, or {@link Reason#FOUND}
 * @param plateauLow the lowest candidate of the run around the level that
 *     scores at least 99 % of its score
 * @param plateauHigh the highest candidate of that run
 * @param margin how far the level lies from where the pixels are, 0..1
 * @param fragile whether the margin is below the library's fragile margin
 *     (another noise draw of the image may move the level)
 * @param scores every level's score, from the same scan (256; copied)
 */
public record Choice(boolean found, int level, double value, double score, ValueRange values, Reason reason,
        int plateauLow, int plateauHigh, double margin, boolean fragile, double[] scores) {

    /**
     * The value range that levels are bins of.
     *
     * @param binned whether levels are bins of values (false for 8-bit gray
     *     and colour, whose levels are the samples)
     * @param fixed whether the caller gave the range
     * @param min the value of level 0
     * @param max the top of level 255
     */
    public record ValueRange(boolean binned, boolean fixed, double min, double max) {}

    /** Why there is no threshold, as the library's {@code pellwick_reason} states it. */
    public enum Reason {
        /** A level scored above zero. */
        FOUND,
        /** No pixel with a level counts (an empty mask, every sample NaN). */
        NO_PIXELS,
        /** Every counted pixel has one level. */
        ONE_LEVEL,
        /** Pixels of several levels, but no counted pair. */
        NO_PAIRS,
        /** Pairs, but no candidate scores above zero. */
        NO_SCORE;

        /**
         * The library's short English text for the reason.
         *
         * @return the text
         */
        public String text() {
            return Samples.reasonText(ordinal());
        }
    }

    /**
     * Copies the scores.
     *
     * @param found whether a candidate scored above zero
     * @param level the chosen level
     * @param value the level in the image's units
     * @param score the level's score
     * @param values the value range
     * @param reason why there is no threshold
     * @param plateauLow the plateau's lowest candidate
     * @param plateauHigh the plateau's highest candidate
     * @param margin the margin
     * @param fragile whether the margin is below the fragile margin
     * @param scores every level's score
     */
    public Choice {
        scores = scores.clone();
    }

    /**
     * Every level's score; a fresh copy.
     *
     * @return 256 scores
     */
    @Override
    public double[] scores() {
        return scores.clone();
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Choice c && found == c.found && level == c.level
                && Double.compare(value, c.value) == 0 && Double.compare(score, c.score) == 0
                && values.equals(c.values) && reason == c.reason && plateauLow == c.plateauLow
                && plateauHigh == c.plateauHigh && Double.compare(margin, c.margin) == 0
                && fragile == c.fragile && Arrays.equals(scores, c.scores);
    }

    @Override
    public int hashCode() {
        return 31 * (31 * level + Double.hashCode(score)) + Arrays.hashCode(scores);
    }

    @Override
    public String toString() {
        return "Choice[found=" + found + ", level=" + level + ", value=" + value + ", score=" + score
                + ", values=" + values + ", reason=" + reason + ", plateau=" + plateauLow + ".." + plateauHigh
                + ", margin=" + margin + ", fragile=" + fragile + "]";
    }
}
