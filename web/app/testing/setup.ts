import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetOutsideAnswers } from "../answers/AnswersProvider";
import { fake } from "./fakeBridge";

// What Testing Library sets up by itself when test globals are on.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  resetOutsideAnswers();
});

afterEach(() => {
  cleanup();
});
