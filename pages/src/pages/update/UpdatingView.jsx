import { Trans } from 'react-i18next';
import { ProgressBar, Spinner } from '../../kit/index.js';
import cx from '../../kit/cx.js';
import styles from './Update.module.css';

// The progress of an installation. Without a known length the bar gives way to the spinner, as a
// percent would be a guess.
export default function UpdatingView({ progress, variant = 'welcome' }) {
  const { known, percent, value, max } = progress;
  return (
    <section className={cx(styles.updating, variant === 'info' && styles.info)} data-view="updating">
      <div className={styles.progress}>
        {known ? (
          <>
            <p className={styles.percent} data-percent={percent}>
              {percent}%
            </p>
            <ProgressBar value={Math.min(value, max)} max={max} />
          </>
        ) : (
          <div data-percent="indeterminate">
            <Spinner />
          </div>
        )}
      </div>
      <p className={styles.updatingText}>
        <Trans i18nKey="desktop.DESKTOP_UPDATING" components={[<strong className={styles.highlight} key="0" />]} />
      </p>
    </section>
  );
}
