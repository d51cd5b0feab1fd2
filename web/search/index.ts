// The global search of the top bar lives here; its styles are in search.css.
import "./search.css";

export { GlobalSearch, SEARCH_INPUT_ID } from "./GlobalSearch";
export { SEARCH_DELAY_MS, SEARCH_LIMIT, type SearchHit } from "./searchHits";
