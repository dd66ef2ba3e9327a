"""The pictures, checked by their artists under matplotlib's Agg backend."""

import subprocess
import sys

import numpy as np
import pytest
import skimage.data

import pellwick

matplotlib = pytest.importorskip("matplotlib", reason="SKIPPED: no matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

DEEP = skimage.data.camera()[::4, ::4].astype(np.uint16) * 40 + 1000


def test_plot_draws_the_scores_over_the_histogram_in_the_images_units():
    ax = pellwick.plot(DEEP, values="p1..p99")
    choice = pellwick.choose(DEEP, values="p1..p99")
    counts, values = pellwick.histogram(DEEP, values="p1..p99")
    (line,) = ax.right_ax.get_lines()
    np.testing.assert_array_equal(line.get_xdata(), values.astype(float))
    np.testing.assert_array_equal(line.get_ydata(), choice.scores)
    (threshold,) = ax.get_lines()
    assert threshold.get_xdata()[0] == choice.value and choice.value > 1000
    (plateau,) = ax.patches
    xs = plateau.get_xy()[:, 0]
    assert (xs.min(), xs.max()) == (values[choice.plateau[0]], values[choice.plateau[1]])
    assert ax.collections[0].get_paths()[0].vertices[:, 1].max() == counts.max()
    assert f"margin {choice.margin:.2f}" in ax.get_title()
    plt.close("all")


def test_plot_uses_the_axes_given_and_says_when_there_is_no_threshold():
    figure, ax = plt.subplots()
    with pytest.warns(pellwick.NoThresholdWarning):
        assert pellwick.plot(np.full((8, 8), 3, np.uint8), ax=ax) is ax
    assert "no threshold" in ax.get_title() and len(figure.axes) == 2
    plt.close("all")


def test_compare_puts_pellwicks_mask_beside_scikit_images():
    figure = pellwick.compare(skimage.data.astronaut())
    titles = [ax.get_title() for ax in figure.axes]
    assert titles[:2] == ["original", "pellwick"] and "Otsu" in titles and "Yen" in titles
    shown = figure.axes[1].get_images()[0].get_array()
    np.testing.assert_array_equal(shown, pellwick.objects(skimage.data.astronaut()))
    plt.close("all")


def test_without_matplotlib_one_import_error_names_it():
    code = ("import sys; sys.modules['matplotlib'] = None; import numpy, pellwick; "
            "pellwick.plot(numpy.eye(4))")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode != 0
    assert run.stderr.strip().splitlines()[-1].startswith("ImportError: pellwick.plot")
    assert "matplotlib" in run.stderr.strip().splitlines()[-1]
