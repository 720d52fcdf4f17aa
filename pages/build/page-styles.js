// Keeps every page's style rules in the shell's part of the one stylesheet. The pages' scripts are
// split by route, and the build writes the rules of a page's script after those of the shell's
// (after the global section, which belongs after every component's rules). The router imports
// every page's styles for that reason; a style module whose class names the shell does not read
// would be dropped from its part, so these are marked as having effects of their own.
const PAGE_STYLES = /[\\/]src[\\/]pages[\\/].*\.css$/;

export function keepPageStyles() {
  return {
    name: 'keep-page-styles',
    apply: 'build',
    enforce: 'post',
    transform(code, id) {
      if (!PAGE_STYLES.test(id.split('?')[0])) return null;
      return { code, map: null, moduleSideEffects: 'no-treeshake' };
    },
  };
}
