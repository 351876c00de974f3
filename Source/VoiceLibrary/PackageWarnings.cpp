/*
 * Holds one process-wide pointer to the alert service, kept atomic so any thread can read it, with
 * a framework-backed fallback when none is set. The two warning functions show the
 * unsupported-format alert, either directly or posted to the message thread.
 */
#include "VoiceLibrary/PackageWarnings.h"

#include "UI/DialogService.h"

#include <atomic>

namespace
{
std::atomic<DialogService*> currentService { nullptr };
}

void setPackageDialogService (DialogService* service) noexcept
{
    // The caller keeps ownership; the service must stay alive while it is set.
    currentService.store (service);
}

DialogService& getPackageDialogService()
{
    if (auto* service = currentService.load())
        return *service;

    // Built on first use and kept for the rest of the process.
    static FrameworkDialogService fallback;
    return fallback;
}

void showUnsupportedPackageWarning()
{
    getPackageDialogService().showAlert (TRANS ("Install Package"),
                                         TRANS ("This package needs a newer version of Marovel Atelier."),
                                         DialogService::AlertIcon::warning);
}

bool postUnsupportedPackageWarning()
{
    // The alert is posted because it must run on the message thread; returning false lets a caller
    // return this call's result as its own.
    juce::MessageManager::callAsync ([] { showUnsupportedPackageWarning(); });
    return false;
}
