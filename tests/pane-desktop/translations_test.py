#!/usr/bin/python3
"""The pane's translations against its layout and its English texts, from the source tree:

    /usr/bin/python3 -m unittest -v translations_test      (in tests/pane-desktop)

Each language translates every text that the layout shows or a screen reader speaks, and names
no widget or property that the layout lacks (a renamed widget would silently lose its
translation). Colours in the layout come from the desktop's palette.
"""
import os
import plistlib
import re
import unittest
import xml.etree.ElementTree as ElementTree

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                         "Tandrel_Preference_Pane", "Resources")
LANGUAGES = ("de", "fr", "es")
TRANSLATED = ("text", "title", "toolTip", "accessibleName", "accessibleDescription",
              "tandrelSuffix", "tandrelValueText")
# Texts that are the same in every language: names, numbers, an address.
UNTRANSLATED = {"paneTitle.text", "clickAndHoldTimeText.text", "corvantixWebLink.text"}


def layout_texts():
    texts = {}
    root = ElementTree.parse(os.path.join(RESOURCES, "TandrelPref.ui")).getroot()
    for widget in root.iter("widget"):
        for prop in widget.findall("property"):
            value = prop.find("string")
            if prop.get("name") in TRANSLATED and value is not None and value.text:
                texts[widget.get("name") + "." + prop.get("name")] = value.text
    return texts


def table(*parts):
    with open(os.path.join(RESOURCES, *parts), "rb") as file:
        return plistlib.load(file)


def mnemonic(text):
    found = re.search(r"&([^&])", text.replace("&&", ""))
    return found.group(1).lower() if found else None


class TranslationsTest(unittest.TestCase):
    def test_each_language_translates_exactly_the_layouts_texts(self):
        wanted = set(layout_texts()) - UNTRANSLATED
        self.assertIn("clickAndHoldTimeSlider.accessibleName", wanted)
        for language in LANGUAGES:
            with self.subTest(language):
                have = set(table(language + ".lproj", "TandrelPref.strings"))
                self.assertEqual(sorted(wanted - have), [], "missing")
                self.assertEqual(sorted(have - wanted), [], "names nothing in the layout")

    def test_each_language_has_every_text_of_the_pane(self):
        english = table("Localizable.strings")
        for language in LANGUAGES:
            with self.subTest(language):
                translated = table(language + ".lproj", "Localizable.strings")
                self.assertEqual(sorted(translated), sorted(english))
                self.assertTrue(all(isinstance(text, str) and text for text in translated.values()))

    def test_translations_keep_what_the_program_fills_in(self):
        english = layout_texts()
        for language in LANGUAGES:
            translated = table(language + ".lproj", "TandrelPref.strings")
            for key, text in translated.items():
                with self.subTest(language=language, key=key):
                    self.assertEqual(text.count("%1"), english[key].count("%1"))
                    self.assertEqual("<b>" in text, "<b>" in english[key])
                    self.assertEqual(mnemonic(text) is None, mnemonic(english[key]) is None,
                                     "a control with a mnemonic keeps one")

    def test_the_layout_draws_text_in_the_palettes_colours(self):
        # Texts and grounds name palette colours, which follow the desktop's palette; a fixed
        # colour is illegible in some palette. No style sheets: they could name fixed colours, and
        # Qt's style-sheet engine would paint every frame of the preview.
        palette_roles = {"window", "windowText", "base", "alternateBase", "text", "button",
                         "buttonText", "light", "mid", "dark", "highlight", "link"}
        root = ElementTree.parse(os.path.join(RESOURCES, "TandrelPref.ui")).getroot()
        coloured = 0
        for widget in root.iter("widget"):
            with self.subTest(widget.get("name")):
                self.assertIsNone(widget.find("./property[@name='styleSheet']"))
                for name in ("tandrelTextRole", "tandrelFill"):
                    role = widget.find(f"./property[@name='{name}']/string")
                    if role is not None:
                        coloured += 1
                        self.assertIn(role.text, palette_roles)
        self.assertGreater(coloured, 0, "the layout names its colours")

if __name__ == "__main__":
    unittest.main()
