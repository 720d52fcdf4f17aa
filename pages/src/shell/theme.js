// The page's start hands the theme service's choice to the native side, which sets the
// "color-theme" attribute in every page.

// "auto" means the user follows the system: the native side resolves only "system" to the
// system's theme, so a page start never forces light on a dark desktop.
export function themeForNative(choice) {
  return choice === 'auto' ? 'system' : choice;
}

/**
 * @param {(cmd: string, args?: object) => Promise<any>} invoke
 * @param {string | null} family the OS family, null until it has been read
 */
export async function handOffTheme(invoke, family) {
  const theme = themeForNative(await invoke('plugin:theme|get_theme'));
  // Not waited for; a failure reaches crash reporting as an unhandled rejection.
  invoke('update_theme', { theme });
  if (family === 'macos') invoke('plugin:theme|set_theme', { theme });
}
