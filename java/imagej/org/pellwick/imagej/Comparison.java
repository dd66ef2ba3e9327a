package org.pellwick.imagej;

import ij.ImagePlus;
import ij.gui.Plot;
import ij.process.AutoThresholder;
import ij.process.ByteProcessor;
import ij.process.ImageProcessor;
import java.awt.Color;
import java.awt.Font;
import java.util.ArrayList;
import java.util.List;
import org.pellwick.GrayImage;

/**
 * What lets a user judge a level: the score of every level over the
 * histogram, and the two-level results of this method beside ImageJ's own
 * automatic methods on the same pixels.
 */
final class Comparison {
    private Comparison() {}

    /** A method's name and the level it chose. */
    record Choice(String method, int level) {}

    /**
     * Where levels sit in the image's units: 8-bit images' levels are their
     * values; 16- and 32-bit images' levels are bins of min..max.
     */
    interface Units {
        /** The first value of a level's bin, where its bar begins. */
        double start(int level);

        /** The level as a threshold in the image's units: the last value of its bin. */
        double last(int level);

        /** A value as the image's units are written. */
        String text(double value);

        /** 8-bit levels. */
        Units LEVELS = new Units() {
            @Override
            public double start(int level) {
                return level;
            }

            @Override
            public double last(int level) {
                return level;
            }

            @Override
            public String text(double value) {
                return String.valueOf((long) value);
            }
        };
    }

    static final String OURS = "Co-occurrence entropy";
    private static final int TILE = 256;    // the largest tile side
    private static final int COLUMNS = 6;
    private static final int GAP = 4;

    /** This method's level first, then each of ImageJ's methods' on the same histogram. */
    static List<Choice> choices(int ours, int[] histogram) {
        List<Choice> choices = new ArrayList<>();
        choices.add(new Choice(OURS, ours));
        AutoThresholder auto = new AutoThresholder();
        for (String method : AutoThresholder.getMethods()) {
            choices.add(new Choice(method, auto.getThreshold(method, histogram)));
        }
        return choices;
    }

    /**
     * One tile per choice, each the two-level image (objects white: above
     * the level, or up to it when the objects are low), labelled with its
     * method and level; tiles shrunk to at most 256 pixels a side.
     */
    static ImagePlus montage(String title, GrayImage levels, List<Choice> choices, boolean objectsLow,
            Units units) {
        double scale = Math.min(1.0, (double) TILE / Math.max(levels.width(), levels.height()));
        int w = Math.max(1, (int) Math.round(levels.width() * scale));
        int h = Math.max(1, (int) Math.round(levels.height() * scale));
        int columns = Math.min(COLUMNS, choices.size());
        int rows = (choices.size() + columns - 1) / columns;
        ByteProcessor out = new ByteProcessor(columns * w + (columns - 1) * GAP, rows * h + (rows - 1) * GAP);
        out.setValue(128);
        out.fill();
        out.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 12));
        out.setAntialiasedText(false);
        for (int i = 0; i < choices.size(); i++) {
            Choice c = choices.get(i);
            int x0 = (i % columns) * (w + GAP);
            int y0 = (i / columns) * (h + GAP);
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    int v = levels.level(Math.min(levels.width() - 1, (int) (x / scale)),
                            Math.min(levels.height() - 1, (int) (y / scale)));
                    out.set(x0 + x, y0 + y, GrayImage.isObject(v, c.level(), objectsLow) ? 255 : 0);
                }
            }
            out.setColor(Color.WHITE);
            out.drawString(c.method() + ": " + units.text(units.last(c.level())), x0 + 3, y0 + 15, Color.BLACK);
        }
        return new ImagePlus("Compare: " + title, out);
    }

    /**
     * The score of every level with the histogram beneath (scaled to the
     * scores), the level marked; along the image's units.
     */
    static Plot scores(String title, double[] scores, int[] histogram, int level, Units units) {
        double top = 0;
        for (double s : scores) {
            top = Math.max(top, s);
        }
        long most = 1;
        for (int n : histogram) {
            most = Math.max(most, n);
        }
        double[] x = new double[256];
        double[] bars = new double[256];
        for (int v = 0; v < 256; v++) {
            x[v] = units.start(v);
            bars[v] = histogram[v] * (top > 0 ? top : 1) / most;
        }
        // Headroom above the curve for the label.
        double ceiling = top > 0 ? top * 1.2 : 1;
        boolean binned = units != Units.LEVELS;
        Plot plot = new Plot("Scores: " + title, binned ? "value" : "level", "score");
        plot.setLimits(x[0], Math.max(x[255], units.last(255)), 0, ceiling);
        plot.setColor(Color.GRAY);
        plot.add("bar", x, bars);
        plot.setColor(new Color(0x1f4e9c));
        plot.add("line", x, scores.clone());
        plot.setColor(Color.RED);
        double mark = units.last(level);
        plot.drawLine(mark, 0, mark, ceiling);
        plot.addLabel(0.02, 0.1, OURS + ": level " + units.text(mark) + (binned ? " (bin " + level + ")" : ""));
        return plot;
    }
}
