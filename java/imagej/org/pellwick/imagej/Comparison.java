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
    static ImagePlus montage(String title, GrayImage levels, List<Choice> choices, boolean objectsLow) {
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
                    out.set(x0 + x, y0 + y, (objectsLow ? v <= c.level() : v > c.level()) ? 255 : 0);
                }
            }
            out.setColor(Color.WHITE);
            out.drawString(c.method() + ": " + c.level(), x0 + 3, y0 + 15, Color.BLACK);
        }
        return new ImagePlus("Compare: " + title, out);
    }

    /** The score of every level with the histogram beneath (scaled to the scores), the level marked. */
    static Plot scores(String title, double[] scores, int[] histogram, int level) {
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
            x[v] = v;
            bars[v] = histogram[v] * (top > 0 ? top : 1) / most;
        }
        // Headroom above the curve for the label.
        double ceiling = top > 0 ? top * 1.2 : 1;
        Plot plot = new Plot("Scores: " + title, "level", "score");
        plot.setLimits(0, 255, 0, ceiling);
        plot.setColor(Color.GRAY);
        plot.add("bar", x, bars);
        plot.setColor(new Color(0x1f4e9c));
        plot.add("line", x, scores.clone());
        plot.setColor(Color.RED);
        plot.drawLine(level, 0, level, ceiling);
        plot.addLabel(0.02, 0.1, OURS + ": level " + level);
        return plot;
    }
}
