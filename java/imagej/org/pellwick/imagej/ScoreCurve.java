package org.pellwick.imagej;

import ij.gui.Plot;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Image;
import java.awt.Panel;

/**
 * The dialog's picture of why a level wins: every level's score over the
 * histogram, the chosen level marked; or the reason there is no level.
 */
final class ScoreCurve extends Panel {
    private static final long serialVersionUID = 1L;
    static final int WIDTH = 420;
    static final int HEIGHT = 220;

    private transient Image picture;
    private String message;

    ScoreCurve() {
        setPreferredSize(new Dimension(WIDTH, HEIGHT));
    }

    /** Shows the plot, or the message when there is none; safe from any thread. */
    synchronized void show(Plot plot, String noLevel) {
        if (plot != null) {
            plot.setSize(WIDTH, HEIGHT);
            picture = plot.getProcessor().createImage();
        } else {
            picture = null;
        }
        message = noLevel;
        repaint();
    }

    /** What is shown: the plot's picture, or null with a message. */
    synchronized Image picture() {
        return picture;
    }

    @Override
    public synchronized void paint(Graphics g) {
        if (picture != null) {
            g.drawImage(picture, 0, 0, this);
        } else {
            g.setColor(Color.DARK_GRAY);
            g.drawString(message == null ? "" : message, 10, HEIGHT / 2);
        }
    }
}
