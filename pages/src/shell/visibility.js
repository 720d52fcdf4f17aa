// Whether the page's window is on screen. The web view reports a hidden window as a hidden
// document, so this follows the window's own showing and hiding, which focus does not: a window
// also gains and loses the focus while it stays shown.
import { useEffect, useRef, useState } from 'react';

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

// Calls `onHidden` or `onShown` for each hiding and showing of the window, in the report itself: a
// hiding and a showing close together can render once, with the visibility as before, and a change
// read off that state would be missed. The engine queues its reports and each reads the state when
// it runs, so both reports of a quick hide and show can read the state they started from: a report
// that finds nothing changed stands for a round trip.
export function useWindowShowings({ onHidden, onShown }) {
  const handlers = useRef({ onHidden, onShown });
  handlers.current = { onHidden, onShown };
  useEffect(() => {
    let last = onScreen();
    const report = () => {
      const now = onScreen();
      const { onHidden: hidden, onShown: shown } = handlers.current;
      if (now === last) {
        if (now) [hidden, shown].forEach((f) => f?.());
        else [shown, hidden].forEach((f) => f?.());
        return;
      }
      last = now;
      (now ? shown : hidden)?.();
    };
    document.addEventListener('visibilitychange', report);
    return () => document.removeEventListener('visibilitychange', report);
  }, []);
}
