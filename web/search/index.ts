// The global search of the top bar lives here; its styles are in search.css.
import "./search.css";

export { GlobalSearch } from "./GlobalSearch";
