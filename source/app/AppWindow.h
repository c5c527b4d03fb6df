#pragma once

#include "app/AppMainComponent.h"

namespace quorvel::app
{
/** The app's window: the main component in a resizable desktop window titled after the mix.
    Closing it asks the app to quit. */
class AppWindow : public juce::DocumentWindow
{
public:
    explicit AppWindow (MasteringSession& session);

    AppMainComponent& getMain() noexcept { return *main; }
    void closeButtonPressed() override;

private:
    AppMainComponent* main;
};
} // namespace quorvel::app
