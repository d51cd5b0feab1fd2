// The pipeline feature's public face: the run controls of a batch tab, the
// console drawer with its slash commands, and the onboarding wizard.
import "./pipeline.css";

export { BatchRunControls, type BatchRunControlsProps } from "./BatchRunControls";
export { CONSOLE_DRAW_MS, ConsoleDock } from "./ConsoleDock";
export { ConsoleDrawer, type ConsoleDrawerProps } from "./ConsoleDrawer";
export { HELP_TEXT, parseCommand, type ConsoleCommand } from "./commandBar";
export { formatClock } from "./consoleDrawerRules";
export { useConsoleCommands } from "./useConsoleCommands";
export { OnboardWizard, type OnboardWizardProps } from "./OnboardWizard";
export { ONBOARD_LOG_LIMIT, stripOnboardPrefix } from "./onboardRules";
