#pragma once

class DialogService;

/** The alert service of the voice library's windows. The application model
    sets the process's one; without it the framework's boxes are used. */
void setPackageDialogService (DialogService* service) noexcept;
DialogService& getPackageDialogService();

/** The "Install Package" warning for a package of a newer format. Message thread only. */
void showUnsupportedPackageWarning();

/** Posts showUnsupportedPackageWarning to the message thread; returns false. */
bool postUnsupportedPackageWarning();
