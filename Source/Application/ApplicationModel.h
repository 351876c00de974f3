#pragma once

/** The application-wide model. Its layout model is declared here and
    defined in Application/UIModel.h. */
class ApplicationModel
{
public:
    class UIModel;
};
