// The pipeline feature's public face: the run controls of a batch tab, the
// console drawer with its slash commands, and the onboarding wizard.
import "./pipeline.css";

export { BatchRunControls, type BatchRunControlsProps } from "./BatchRunControls";
export { ConsoleDock } from "./ConsoleDock";
export { OnboardWizard, type OnboardWizardProps } from "./OnboardWizard";
