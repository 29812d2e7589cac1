#pragma once

#include "refdata/HXHostImage.h"

class QComboBox;

// The host-image pop-up shared by the inspector and the rule editor.
namespace HostImagePopUp {
// The catalogue's images in menu order: black and white, extra, system, custom; a catalogue
// that cannot be read adds nothing.
HXHostImageList catalogueImages();
// Fills the pop-up with the images that have a picture, each group under its title (a
// disabled bold item); an item's data is the image key. No item is selected.
void fill(QComboBox *popUp, const HXHostImageList &images);
} // namespace HostImagePopUp
