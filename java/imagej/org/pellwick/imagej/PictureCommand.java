package org.pellwick.imagej;

import ij.ImagePlus;
import java.awt.GraphicsEnvironment;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

/** A command that shows why a level won in a picture of its own and leaves the image alone. */
abstract class PictureCommand extends EntropyThresholdPlugin {
    private ImagePlus picture;

    @Override
    final boolean previews() {
        return false;
    }

    @Override
    final void show(Result result) {
        picture = picture(result, imp.getCurrentSlice());
        if (!GraphicsEnvironment.isHeadless()) {
            picture.show();
        }
    }

    /** The picture of a slice (1-based; its matrix, or the stack's). */
    abstract ImagePlus picture(Result result, int slice);

    /** The picture's image, or null before a run that found a level. */
    public ImagePlus shownResult() {
        return picture;
    }
}
