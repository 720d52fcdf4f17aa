import { useEffect, useRef } from 'react';
import dotWhiteJson from './animations/dotWhite.json';
import spinnerJson from './animations/spinner.json';
import cx from './cx.js';
import styles from './Spinner.module.css';

export { dotWhiteJson, spinnerJson };

// The player is a large script that only a page showing a spinner needs: it is read when the
// first spinner of the page appears.
let player = null;
function loadPlayer() {
  player ??= import('lottie-web/build/player/esm/lottie_light.min.js').then((module) => module.default);
  return player;
}

export default function Spinner({ variant = 'spinner', text, children }) {
  const container = useRef(null);
  const animation = useRef(null);
  // Read once: the animation that the spinner first showed stays.
  const shown = useRef(variant === 'dot' ? 'dot' : 'spinner');

  useEffect(() => {
    let gone = false;
    // Not caught: a player that cannot be read is a fault of the page and is reported.
    loadPlayer().then((lottie) => {
      if (gone) return;
      animation.current?.destroy();
      animation.current = lottie.loadAnimation({
        container: container.current,
        renderer: 'svg',
        loop: true,
        autoplay: true,
        // The player writes into its data, and the data is shared by every spinner.
        animationData: structuredClone(shown.current === 'dot' ? dotWhiteJson : spinnerJson),
      });
    });
    return () => {
      gone = true;
      animation.current?.destroy();
      animation.current = null;
    };
  }, []);

  return (
    <div className={styles.spinner}>
      <div
        ref={container}
        className={cx(styles.animation, shown.current === 'dot' ? styles.dot : styles.round)}
        role="presentation"
        data-animation={shown.current}
      />
      {text ? <h2 className={styles.text}>{text}</h2> : null}
      {children}
    </div>
  );
}
