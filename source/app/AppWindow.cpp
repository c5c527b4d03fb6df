#include "app/AppWindow.h"

#include "app/AppIcon.h"
#include "editor/Palette.h"

namespace quorvel::app
{
AppWindow::AppWindow (MasteringSession& session)
    : juce::DocumentWindow ("Quorvel", ink, juce::DocumentWindow::allButtons)
{
    main = new AppMainComponent (session);
    main->onTitleChange = [this] (const juce::String& title) { setName (title); };
    setUsingNativeTitleBar (true);
    setIcon (drawAppIcon (128));
    setContentOwned (main, true);
    setResizable (true, false);
    const int chrome = AppMainComponent::panelHeight + AppMainComponent::overviewHeight + AppMainComponent::meterHeight;
    setResizeLimits (810, 540 + chrome, 1350, 900 + chrome);
    centreWithSize (getWidth(), getHeight());
}

void AppWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace quorvel::app
