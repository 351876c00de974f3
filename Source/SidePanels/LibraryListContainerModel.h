#pragma once

#include "UI/ResizableContainerModel.h"

/** The scrolling list of the project's note-group library. */
class LibraryListContainerModel : public ResizableContainerModel
{
public:
    LibraryListContainerModel();
};
