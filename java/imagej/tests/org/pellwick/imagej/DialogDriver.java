package org.pellwick.imagej;

import ij.IJ;
import ij.ImageJ;
import ij.Macro;
import ij.ImagePlus;
import ij.WindowManager;
import ij.gui.GenericDialog;
import ij.plugin.filter.PlugInFilterRunner;
import ij.process.ImageProcessor;
import java.awt.AWTEvent;
import java.awt.Button;
import java.awt.Checkbox;
import java.awt.Choice;
import java.awt.Component;
import java.awt.Container;
import java.awt.EventQueue;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Window;
import java.awt.event.ActionEvent;
import java.awt.event.ActionListener;
import java.awt.event.ItemEvent;
import java.awt.event.ItemListener;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.BooleanSupplier;
import javax.imageio.ImageIO;

/**
 * Works the plugin's dialog as a user does, on a real display (Xvfb): the
 * preview on, the objects switched, the preview off, Cancel, then OK without
 * and with "create mask". Prints what the image showed at each step, one
 * line each, for the test to judge; with {@code --screenshot FILE} it also
 * saves the dialog, with its curve, beside the previewed image.
 */
public final class DialogDriver {
    private static final long WAIT_MS = 20_000;

    public static void main(String[] args) throws Exception {
        new ImageJ(ImageJ.NO_SHOW);  // for its Log window
        ImagePlus imp = IJ.openImage(args[0]);
        String screenshot = args.length > 2 && args[1].equals("--screenshot") ? args[2] : null;
        imp.show();
        waitFor("the image window", () -> imp.getWindow() != null && imp.getWindow().isShowing());
        imp.getWindow().setLocation(10, 10);
        if (screenshot != null) {
            IJ.run(imp, "Set... ", "zoom=200");
            Thread.sleep(500);
        }
        Object pixels = imp.getProcessor().getPixelsCopy();

        // Cancel after previewing.
        DialogRun first = DialogRun.open();
        say("curve", first.curveSize());
        first.preview(true);
        waitFor("the preview's range", () -> range(imp) != ImageProcessor.NO_THRESHOLD);
        say("preview", rangeText(imp));
        first.choose("dark");
        waitFor("the dark objects' range", () -> imp.getProcessor().getMinThreshold() == 0);
        say("preview-dark", rangeText(imp));
        first.preview(false);
        waitFor("the preview's end", () -> range(imp) == ImageProcessor.NO_THRESHOLD);
        say("preview-off", rangeText(imp));
        first.choose("bright");
        first.preview(true);
        waitFor("the preview again", () -> range(imp) != ImageProcessor.NO_THRESHOLD);
        if (screenshot != null) {
            Thread.sleep(800);
            Rectangle shot = imp.getWindow().getBounds().union(first.dialog.getBounds());
            ImageIO.write(new Robot().createScreenCapture(shot), "png", new File(screenshot));
        }
        first.press("Cancel");
        say("cancel", rangeText(imp) + " pixels " + (sameAs(pixels, imp) ? "unchanged" : "changed")
                + " windows " + WindowManager.getImageCount());

        // OK with the preview on: the range stays.
        DialogRun second = DialogRun.open();
        second.preview(true);
        waitFor("the preview's range", () -> range(imp) != ImageProcessor.NO_THRESHOLD);
        second.press("OK");
        say("ok", rangeText(imp) + " windows " + WindowManager.getImageCount());

        // OK with "create mask": a mask window, the image's range as it was before the dialog.
        DialogRun third = DialogRun.open();
        third.check("create mask", true);
        third.choose("dark");
        third.preview(true);
        waitFor("the preview's range", () -> imp.getProcessor().getMinThreshold() == 0);
        third.press("OK");
        ImagePlus mask = WindowManager.getImage(WindowManager.getIDList()[WindowManager.getImageCount() - 1]);
        say("mask", rangeText(imp) + " windows " + WindowManager.getImageCount() + " " + mask.getTitle()
                + " pixels " + (sameAs(pixels, imp) ? "unchanged" : "changed"));

        // RGB images keep no threshold range: the preview is an overlay, gone after Cancel.
        ImagePlus rgb = IJ.openImage(args[0]);
        rgb.setProcessor(rgb.getProcessor().convertToRGB());
        rgb.setTitle("rgb");
        rgb.show();
        waitFor("the RGB window", () -> WindowManager.getCurrentImage() == rgb);
        DialogRun fourth = DialogRun.open();
        fourth.preview(true);
        waitFor("the RGB preview", () -> rgb.getOverlay() != null);
        say("rgb-preview", "overlay " + rgb.getOverlay().size());
        fourth.press("Cancel");
        say("rgb-cancel", "overlay " + (rgb.getOverlay() == null ? "none" : rgb.getOverlay().size()));

        // The Log gives a 16-bit image's level in its own units, with the bin.
        ImagePlus deep = IJ.openImage(args[0]);
        deep.setProcessor(deep.getProcessor().convertToShort(false));
        deep.getProcessor().multiply(16);
        deep.setTitle("deep");
        deep.show();
        waitFor("the 16-bit window", () -> WindowManager.getCurrentImage() == deep);
        // ImageJ hands macro options only to threads named as its macro threads are.
        Thread macro = new Thread(() -> {
            Macro.setOptions("objects=bright");
            new PlugInFilterRunner(new EntropyThresholdPlugin(), "Co-occurrence Entropy Threshold...", "");
        }, "Run$_macro");
        macro.start();
        macro.join(WAIT_MS);
        String[] log = IJ.getLog().trim().split("\n");
        say("log", log[log.length - 1]);
        System.exit(0);
    }

    /** One run of the plugin in its own thread, as ImageJ runs it, and its dialog. */
    private static final class DialogRun {
        final Thread thread;
        final GenericDialog dialog;

        private DialogRun(Thread thread, GenericDialog dialog) {
            this.thread = thread;
            this.dialog = dialog;
        }

        static DialogRun open() throws Exception {
            Thread thread = new Thread(() -> new PlugInFilterRunner(new EntropyThresholdPlugin(),
                    "Co-occurrence Entropy Threshold...", ""));
            thread.start();
            GenericDialog[] found = new GenericDialog[1];
            waitFor("the dialog", () -> {
                for (Window w : Window.getWindows()) {
                    if (w instanceof GenericDialog d && d.isShowing()) {
                        found[0] = d;
                        return true;
                    }
                }
                return false;
            });
            ImagePlus current = WindowManager.getCurrentImage();
            Rectangle image = current.getWindow().getBounds();
            found[0].setLocation(image.x + image.width + 10, 10);
            return new DialogRun(thread, found[0]);
        }

        String curveSize() {
            for (Component c : all(dialog)) {
                if (c.getClass().getSimpleName().equals("ScoreCurve")) {
                    return c.isShowing() ? c.getWidth() + "x" + c.getHeight() : "hidden";
                }
            }
            return "none";
        }

        void preview(boolean on) throws Exception {
            check(null, on);
        }

        /** Sets a checkbox (the preview for null) as a click does, telling its listeners. */
        void check(String label, boolean on) throws Exception {
            Checkbox box = label == null ? dialog.getPreviewCheckbox() : (Checkbox) find(Checkbox.class, label);
            EventQueue.invokeAndWait(() -> {
                box.setState(on);
                ItemEvent event = new ItemEvent(box, ItemEvent.ITEM_STATE_CHANGED, box,
                        on ? ItemEvent.SELECTED : ItemEvent.DESELECTED);
                for (ItemListener l : box.getItemListeners()) {
                    l.itemStateChanged(event);
                }
            });
        }

        void choose(String item) throws Exception {
            Choice choice = (Choice) find(Choice.class, null);
            EventQueue.invokeAndWait(() -> {
                choice.select(item);
                ItemEvent event = new ItemEvent(choice, ItemEvent.ITEM_STATE_CHANGED, item, ItemEvent.SELECTED);
                for (ItemListener l : choice.getItemListeners()) {
                    l.itemStateChanged(event);
                }
            });
        }

        /** Presses a button and waits for the plugin's run to end. */
        void press(String label) throws Exception {
            Button button = (Button) find(Button.class, label);
            EventQueue.invokeAndWait(() -> {
                for (ActionListener l : button.getActionListeners()) {
                    l.actionPerformed(new ActionEvent(button, ActionEvent.ACTION_PERFORMED, label));
                }
            });
            thread.join(WAIT_MS);
            if (thread.isAlive()) {
                throw new IllegalStateException("the plugin still runs after " + label);
            }
        }

        private Component find(Class<?> type, String label) {
            for (Component c : all(dialog)) {
                if (type.isInstance(c) && (label == null
                        || (c instanceof Checkbox b && b.getLabel().startsWith(label))
                        || (c instanceof Button b && b.getLabel().trim().equals(label)))) {
                    return c;
                }
            }
            throw new IllegalStateException("no " + type.getSimpleName() + " " + label + " in the dialog");
        }
    }

    private static List<Component> all(Container container) {
        List<Component> found = new ArrayList<>();
        for (Component c : container.getComponents()) {
            found.add(c);
            if (c instanceof Container inner) {
                found.addAll(all(inner));
            }
        }
        return found;
    }

    private static double range(ImagePlus imp) {
        return imp.getProcessor().getMinThreshold();
    }

    private static String rangeText(ImagePlus imp) {
        ImageProcessor ip = imp.getProcessor();
        return ip.getMinThreshold() == ImageProcessor.NO_THRESHOLD ? "none"
                : (int) ip.getMinThreshold() + ".." + (int) ip.getMaxThreshold();
    }

    private static boolean sameAs(Object pixels, ImagePlus imp) {
        return Arrays.equals((byte[]) pixels, (byte[]) imp.getProcessor().getPixels());
    }

    private static void say(String step, String what) {
        System.out.println(step + " " + what);
    }

    private static void waitFor(String what, BooleanSupplier done) throws InterruptedException {
        long end = System.currentTimeMillis() + WAIT_MS;
        while (!done.getAsBoolean()) {
            if (System.currentTimeMillis() > end) {
                System.out.println("timeout waiting for " + what);
                System.exit(1);
            }
            Thread.sleep(50);
        }
    }
}
