// The notice of the settings and exit pages for a choice the settings store did not keep (it
// refused the value, or the save failed): the page's own toast, in the user's language.
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Toast } from '../../kit/index.js';

/** A failure that the page does not handle further goes on to crash reporting as an unhandled one. */
export const leaveUnhandled = (error) => {
  Promise.reject(error);
};

/**
 * @param {{duration?: number}} [options] how long the notice stays once shown; 0 keeps it until
 *   it is closed
 * @returns {[JSX.Element | null, () => void]} the notice to render, and a function that shows it
 */
export function useNotSavedNotice({ duration = 3000 } = {}) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(0);
  const show = useCallback(() => setShown((n) => n + 1), []);
  // A new failure while the notice shows starts its time again.
  const notice = shown ? (
    <Toast key={shown} text={t('desktop.DESKTOP_SETTING_NOT_SAVED')} duration={duration} onClose={() => setShown(0)} />
  ) : null;
  return [notice, show];
}
