// Passed to node with --import before the page tests run, so that they can import dist/'s scripts.
import { register } from "node:module";

register("./dist-module-hooks.mjs", import.meta.url);
