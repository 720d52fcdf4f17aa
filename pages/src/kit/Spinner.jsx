import lottie from 'lottie-web/build/player/esm/lottie_light.min.js';
import { useEffect, useRef } from 'react';
import dotWhiteJson from './animations/dotWhite.json';
import spinnerJson from './animations/spinner.json';
import cx from './cx.js';
import styles from './Spinner.module.css';

export { dotWhiteJson, spinnerJson };

export default function Spinner({ variant = 'spinner', text, children }) {
  const container = useRef(null);
  const animation = useRef(null);
  // Read once: the animation that the spinner first showed stays.
  const shown = useRef(variant === 'dot' ? 'dot' : 'spinner');

  useEffect(() => {
    animation.current?.destroy();
    animation.current = lottie.loadAnimation({
      container: container.current,
      renderer: 'svg',
      loop: true,
      autoplay: true,
      // The player writes into its data, and the data is shared by every spinner.
      animationData: structuredClone(shown.current === 'dot' ? dotWhiteJson : spinnerJson),
    });
    return () => {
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
