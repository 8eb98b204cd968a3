"use strict";
// Lumenfold plugin: the first release only registers itself; its study tools arrive in a later
// release of this file.
const { Plugin } = require("obsidian");

class LumenfoldPlugin extends Plugin {
  async onload() {
    this.settings = Object.assign({ apiBase: "" }, await this.loadData());
  }

  onunload() {}
}

module.exports = LumenfoldPlugin;
