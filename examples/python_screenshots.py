# The two pictures of docs/python.md: pellwick.plot and pellwick.compare on
# scikit-image's coins (run from the source tree with the package importable).
import matplotlib
matplotlib.use("Agg")
import pellwick
from skimage import data
image = data.coins()
ax = pellwick.plot(image)
ax.figure.set_size_inches(7, 3.6)
ax.figure.tight_layout()
ax.figure.savefig("examples/python-plot.png", dpi=80)
fig = pellwick.compare(image)
fig.set_size_inches(9, 5.5)
fig.tight_layout()
fig.savefig("examples/python-compare.png", dpi=70)
