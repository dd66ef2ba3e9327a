package org.pellwick.imagej;

import ij.ImagePlus;
import java.awt.GraphicsEnvironment;
import org.pellwick.EntropyThreshold;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

/**
 * Image › Adjust › Co-occurrence Entropy Scores: every level's score over the
 * histogram of the current slice (or the whole stack), the chosen level
 * marked; the image itself is left alone.
 */
public final class ShowScores extends EntropyThresholdPlugin {
    private ImagePlus plot;

    @Override
    boolean previews() {
        return false;
    }

    @Override
    void show(Result result) {
        int slice = imp.getCurrentSlice();
        plot = Comparison.scores(imp.getTitle(), EntropyThreshold.scores(result.shown), result.histogram(slice),
                result.level(slice), result.units(result.range)).getImagePlus();
        if (!GraphicsEnvironment.isHeadless()) {
            plot.show();
        }
    }

    /** The plot's image, or null before a run that found a level. */
    public ImagePlus shownResult() {
        return plot;
    }
}
