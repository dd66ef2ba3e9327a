package org.pellwick.imagej;

import ij.ImagePlus;
import org.pellwick.EntropyThreshold;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

/**
 * Image › Adjust › Co-occurrence Entropy Scores: every level's score over the
 * histogram of the current slice (or the whole stack), the chosen level
 * marked; the image itself is left alone.
 */
public final class ShowScores extends PictureCommand {
    @Override
    ImagePlus picture(Result result, int slice) {
        return Comparison.scores(imp.getTitle(), EntropyThreshold.scores(result.shown), result.histogram(slice),
                result.level(slice), result.units(result.range)).getImagePlus();
    }
}
