// The pipeline feature's public face: run controls, console drawer and the
// onboarding wizard live here; their styles are already in pipeline.css.
import "./pipeline.css";

export { OnboardWizard, type OnboardWizardProps } from "./OnboardWizard";
export { ONBOARD_LOG_LIMIT, stripOnboardPrefix } from "./onboardRules";
