// Whether the page's window is on screen. The web view reports a hidden window as a hidden
// document, so this follows the window's own showing and hiding, which focus does not: a window
// also gains and loses the focus while it stays shown.
import { useEffect, useState } from 'react';

const onScreen = () => typeof document === 'undefined' || document.visibilityState === 'visible';

export function useWindowVisible() {
  const [visible, setVisible] = useState(onScreen);
  useEffect(() => {
    const update = () => setVisible(onScreen());
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}
