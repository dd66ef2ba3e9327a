"""Every case of the conformance corpus (testing/conformance/cases.tsv),
through the Python API, compared exactly with the C interface's answers."""

import csv
import warnings
from pathlib import Path

import numpy as np
import pytest

import pellwick

CORPUS = Path(__file__).resolve().parents[2] / "testing" / "conformance"
DTYPES = {"u8": "<u1", "i8": "<i1", "u16": "<u2", "i16": "<i2", "u32": "<u4", "i32": "<i4",
          "f32": "<f4", "f64": "<f8", "rgb8": "<u1", "rgba8": "<u1", "rgb16": "<u2",
          "rgba16": "<u2"}
CHANNELS = {"rgb8": 3, "rgba8": 4, "rgb16": 3, "rgba16": 4}


def cases():
    table = CORPUS / "cases.tsv"
    if not table.is_file():
        return [pytest.param(None, marks=pytest.mark.skip(
            reason=f"SKIPPED: no conformance corpus at {table}"))]
    lines = [line for line in table.read_text().splitlines() if not line.startswith("#")]
    return [pytest.param(row, id=row["case"]) for row in csv.DictReader(lines, delimiter="\t")]


def arguments(case):
    """The image and the keyword arguments of the case, as Python takes them."""
    planes, height, width = int(case["planes"]), int(case["height"]), int(case["width"])
    shape = (planes, height, width) + ((CHANNELS[case["type"]],) if case["type"] in CHANNELS
                                       else ())
    image = np.fromfile(CORPUS / "images" / case["image"], DTYPES[case["type"]]).reshape(shape)
    kwargs, start_end = {"stack": True} if planes > 1 else {}, (0, 255)
    if planes == 1:
        image = image[0]
    if case["mask"] != "-":
        kwargs["mask"] = np.fromfile(CORPUS / "images" / case["mask"], np.uint8).reshape(
            height, width) != 0
    for option in case["options"].split(";") if case["options"] != "-" else []:
        key, value = option.split("=", 1)
        if key == "levels":
            start_end = tuple(int(v) for v in value.split(".."))
        elif key == "values":
            kwargs["values"] = (value if value in ("own", "full") or value.startswith("p")
                                else tuple(float(v) for v in value.split("..")))
        elif key == "stack":
            kwargs["stack"] = {"pooled": True, "separate": "separate"}[value]
        elif key == "median":
            kwargs["prefilter"] = f"median{value}"
        else:  # gray, side
            kwargs[key] = value
    return image, start_end, kwargs


@pytest.mark.parametrize("case", cases())
def test_the_corpus_answers(case):
    image, (start, end), kwargs = arguments(case)
    side = kwargs.pop("side", "bright")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pellwick.PellwickWarning)
        if case["error"] != "-":
            with pytest.raises(ValueError):
                pellwick.choose(image, start, end, matrix=False, **kwargs)
            return
        choices = pellwick.choose(image, start, end, matrix=False, **kwargs)
        objects = pellwick.objects(image, start, end, side=side, **kwargs)
    choices = choices if isinstance(choices, list) else [choices]
    expected = {k: case[k].split(",") for k in ("found", "level", "value", "reason", "score",
                                                "margin", "fragile", "objects")}
    assert [int(c.found) for c in choices] == [int(v) for v in expected["found"]]
    assert [c.level for c in choices] == [int(v) for v in expected["level"]]
    assert [c.reason for c in choices] == expected["reason"]
    assert [float(c.value) for c in choices] == [float(v) for v in expected["value"]]
    assert [c.score for c in choices] == [float(v) for v in expected["score"]]
    assert [c.margin for c in choices] == [float(v) for v in expected["margin"]]
    assert [int(c.fragile) for c in choices] == [int(v) for v in expected["fragile"]]
    per_plane = objects.reshape(len(choices), -1).sum(axis=1)
    assert [int(n) for n in per_plane] == [int(v) for v in expected["objects"]]
